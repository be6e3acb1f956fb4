/*
 * Stores each connection as one workspace setting and works out the property answers from it on
 * each read. SetConnection writes the user, or an empty text to disconnect, and ConnectedUser
 * takes an empty or absent setting as not connected, so an empty user name cannot count as logged
 * on.
 */
#include "model/ProjectConnection.h"

namespace qelsvc {

namespace {

constexpr std::u16string_view kLogon = u"WkspcProjectLogon";
constexpr std::u16string_view kServer = u"WkspcProjectServer";
constexpr std::u16string_view kStatus = u"WkspcGUI_ConnectionStatus";

// The setting of a project's connection: "connection:<server>:<handle>",
// holding the user logged on, empty while not connected.
std::string SettingKey(const Node& project) {
    // Clear in SqliteStore.cpp deletes these settings by their "connection:" prefix, so the two
    // must change together.
    return "connection:" + ToUtf8(ProjectServer(project)) + ":" + std::to_string(project.Handle());
}

} // namespace

void SetConnection(Model& model, const Node& project, const std::optional<Text>& user) {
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

bool IsConnectionProperty(std::u16string_view name) {
    return EqualNoCase(name, kLogon) || EqualNoCase(name, kServer) || EqualNoCase(name, kStatus);
}

// When this returns false, value is left as it was, so a caller can go on to the stored
// properties.
bool ConnectionProperty(const Node& project, std::u16string_view name, Text& value) {
    if (project.Kind() != NodeKind::Project || !IsConnectionProperty(name)) return false;
    Model& model = project.OwnerModel();
    if (EqualNoCase(name, kServer)) {
        value = ProjectServer(project);
        return true;
    }
    std::optional<Text> user = ConnectedUser(model, project);
    if (EqualNoCase(name, kStatus)) {
        value = user ? u"1" : u"0";
    } else {
        value = user ? *user : model.ActorFor(project).user;
    }
    return true;
}

} // namespace qelsvc
