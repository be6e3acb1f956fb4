/*
 * Keeps one store setting per project that says whether the project is connected and as whom, and
 * answers three derived properties from it. SetConnection writes the setting and ConnectedUser
 * reads it back. The Derive functions read the store at each call, so nothing is cached here.
 */
#include "model/ProjectConnection.h"

namespace qelsvc {

namespace {

// The setting of a project's connection: "connection:<server>:<handle>",
// holding the user logged on, empty while not connected.
std::string SettingKey(const Node& project) {
    // Handle 12 on a server named "main" gives "connection:main:12".
    return "connection:" + ToUtf8(ProjectServer(project)) + ":" + std::to_string(project.Handle());
}

} // namespace

void SetConnection(Model& model, const Node& project, const std::optional<Text>& user) {
    // Disconnecting overwrites the user with an empty text, so connecting with an empty user name
    // also reads back as not connected.
    model.TheStore().PutSetting(SettingKey(project), user.value_or(Text()));
}

std::optional<Text> ConnectedUser(Model& model, const Node& project) {
    auto user = model.TheStore().Setting(SettingKey(project));
    if (!user || user->empty()) return std::nullopt;
    return user;
}

Text ProjectServer(const Node& project) {
    Store& store = project.OwnerModel().TheStore();
    return store.ServerName(store.ServerOf(project.Handle()));
}

namespace {

bool IsProject(const Node& node) { return node.Kind() == NodeKind::Project; }

bool DeriveLogon(const Node& project, Text& value) {
    // False means the property is not derived for this node, and `value` is left untouched.
    if (!IsProject(project)) return false;
    Model& model = project.OwnerModel();
    value = ConnectedUser(model, project).value_or(model.ActorFor(project).user);
    return true;
}

bool DeriveServer(const Node& project, Text& value) {
    if (!IsProject(project)) return false;
    value = ProjectServer(project);
    return true;
}

bool DeriveStatus(const Node& project, Text& value) {
    if (!IsProject(project)) return false;
    value = ConnectedUser(project.OwnerModel(), project) ? u"1" : u"0";
    return true;
}

constexpr DerivedProperty kConnectionProperties[] = {
    {contract::prop::kWkspcProjectLogon, &DeriveLogon, DerivedProperty::Setting::ReadOnlyWhereDerived},
    {contract::prop::kWkspcProjectServer, &DeriveServer, DerivedProperty::Setting::ReadOnlyWhereDerived},
    {contract::prop::kWkspcConnectionStatus, &DeriveStatus, DerivedProperty::Setting::ReadOnlyWhereDerived},
};
// The comma expression registers the table as a side effect of initializing this constant, before
// any caller asks for it by name.
[[maybe_unused]] const bool kRegistered = (AddDerivedProperties(kConnectionProperties), true);

} // namespace

} // namespace qelsvc
