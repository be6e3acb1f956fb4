#include "model/NamespaceModel.h"

#include <algorithm>
#include <atomic>

namespace qelsvc {

namespace {

// Handles stay unique across models, so that an item that outlives the
// model it came from never finds a node of the next one.
std::atomic<win::LONG> g_nextHandle{1};

constexpr std::u16string_view kName = u"Name";
constexpr std::u16string_view kNamespaceType = u"NamespaceType";
constexpr std::u16string_view kLocalPath = u"LocalPath";
constexpr std::u16string_view kServerPath = u"ServerPath";
constexpr std::u16string_view kDbPath = u"DbPath";
constexpr std::u16string_view kWkspcFlags = u"WkspcFlags";

// Splits an absolute path into its segments. False for a path that does
// not begin with "\" (other than the empty root path) or that has an empty
// segment; one trailing "\" is dropped.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& segments) {
    segments.clear();
    if (path.empty() || path == u"\\") return true;
    if (path.front() != u'\\') return false;
    path.remove_prefix(1);
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    while (true) {
        std::size_t cut = path.find(u'\\');
        std::u16string_view segment = path.substr(0, cut);
        if (segment.empty()) return false;
        segments.push_back(segment);
        if (cut == std::u16string_view::npos) return true;
        path.remove_prefix(cut + 1);
    }
}

bool SamePath(std::u16string_view a, std::u16string_view b) {
    auto trim = [](std::u16string_view p) {
        if (!p.empty() && p.back() == u'\\') p.remove_suffix(1);
        return p;
    };
    return EqualNoCase(trim(a), trim(b));
}

} // namespace

std::u16string_view DefaultTypePath(NodeKind kind) {
    switch (kind) {
    case NodeKind::Workspace: return u"\\Workspace\\Workspace\\";
    case NodeKind::Project: return u"\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\";
    case NodeKind::Folder: return u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\";
    case NodeKind::File: return u"\\Workspace\\DbItem\\FileFolder\\File\\Asset\\";
    case NodeKind::DiskFolder: return u"\\Workspace\\DiskItem\\Folder\\";
    case NodeKind::DiskFile: return u"\\Workspace\\DiskItem\\File\\";
    case NodeKind::Root:
    case NodeKind::Other: break;
    }
    return {};
}

bool IsDatabaseKind(NodeKind kind) {
    return kind == NodeKind::Project || kind == NodeKind::Folder || kind == NodeKind::File;
}

bool IsDiskKind(NodeKind kind) { return kind == NodeKind::DiskFolder || kind == NodeKind::DiskFile; }

// --- Node ------------------------------------------------------------------------

Node::Node(Model* model, Node* parent, NodeKind kind, Text name, Text typePath)
    : m_model(model), m_parent(parent), m_kind(kind), m_name(std::move(name)), m_typePath(std::move(typePath)),
      m_handle(g_nextHandle.fetch_add(1)) {}

Text Node::Path() const {
    if (!m_parent) return {};
    return m_parent->Path() + u'\\' + m_name;
}

const Node* Node::Project() const {
    for (const Node* node = this; node; node = node->m_parent) {
        if (node->m_kind == NodeKind::Project) return node;
    }
    return nullptr;
}

Node* Node::FindChild(std::u16string_view name) const {
    for (const auto& child : m_children) {
        if (EqualNoCase(child->m_name, name)) return child.get();
    }
    return nullptr;
}

Node& Node::AddChild(NodeKind kind, std::u16string_view name, std::u16string_view typePath) {
    if (Node* existing = FindChild(name)) return *existing;
    Text type(typePath.empty() ? DefaultTypePath(kind) : typePath);
    m_children.push_back(std::unique_ptr<Node>(new Node(m_model, this, kind, Text(name), std::move(type))));
    Node& child = *m_children.back();
    m_model->Enter(&child);
    return child;
}

bool Node::RemoveChild(std::u16string_view name) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const std::unique_ptr<Node>& child) { return EqualNoCase(child->m_name, name); });
    if (it == m_children.end()) return false;
    m_model->Leave(it->get());
    m_children.erase(it);
    return true;
}

const Property* Node::FindStored(std::u16string_view name) const {
    for (const Property& property : m_properties) {
        if (EqualNoCase(property.name, name)) return &property;
    }
    return nullptr;
}

bool Node::DeriveFromAncestor(std::u16string_view name, char16_t separator, Text& value) const {
    Text rest;
    for (const Node* node = this; node; node = node->m_parent) {
        if (const Property* stored = node->FindStored(name)) {
            value = stored->value;
            if (!rest.empty() && !value.empty() && value.back() != separator) value += separator;
            value += rest;
            return true;
        }
        rest = rest.empty() ? node->m_name : node->m_name + separator + rest;
    }
    return false;
}

// Derived defaults, used when a property is not stored: items of the
// database and of the disk have "WkspcFlags" 0 and a "LocalPath" and
// "ServerPath" continued from the nearest ancestor that has one ("\" and
// "/" between the names), or "" without one; items of the database have
// the "DbPath" of their path below "\Workspace\".
bool Node::GetProperty(std::u16string_view name, Text& value, win::LONG& flags) const {
    flags = 0;
    if (EqualNoCase(name, kName)) {
        value = m_name;
        return true;
    }
    if (EqualNoCase(name, kNamespaceType)) {
        value = m_typePath;
        return true;
    }
    if (const Property* stored = FindStored(name)) {
        value = stored->value;
        flags = stored->flags;
        return true;
    }
    bool item = IsDatabaseKind(m_kind) || IsDiskKind(m_kind);
    if (!item) return false;
    if (EqualNoCase(name, kWkspcFlags)) {
        value.assign(1, u'0');
        return true;
    }
    if (EqualNoCase(name, kLocalPath) || EqualNoCase(name, kServerPath)) {
        char16_t separator = EqualNoCase(name, kLocalPath) ? u'\\' : u'/';
        if (!DeriveFromAncestor(name, separator, value)) value.clear();
        return true;
    }
    if (EqualNoCase(name, kDbPath) && IsDatabaseKind(m_kind)) {
        Text path = Path();
        constexpr std::u16string_view kBelow = u"\\Workspace\\";
        value = path.size() > kBelow.size() ? path.substr(kBelow.size()) : Text();
        return true;
    }
    return false;
}

win::HRESULT Node::SetProperty(std::u16string_view name, std::u16string_view value, win::LONG flags) {
    if (name.empty()) return kBadArgument;
    if (EqualNoCase(name, kName) || EqualNoCase(name, kNamespaceType)) return kReadOnlyProperty;
    for (Property& property : m_properties) {
        if (EqualNoCase(property.name, name)) {
            property.value = Text(value);
            property.flags = flags;
            return win::S_OK;
        }
    }
    m_properties.push_back(Property{Text(name), Text(value), flags});
    return win::S_OK;
}

bool Node::RemoveProperty(std::u16string_view name) {
    auto it = std::find_if(m_properties.begin(), m_properties.end(),
                           [&](const Property& property) { return EqualNoCase(property.name, name); });
    if (it == m_properties.end()) return false;
    m_properties.erase(it);
    return true;
}

std::array<win::LONG, 4> Node::Icon() const {
    if (m_icon) return *m_icon;
    return {static_cast<win::LONG>(m_kind), 0, 0, 0};
}

Node& Node::Set(std::string_view name, std::string_view value, win::LONG flags) {
    SetProperty(FromUtf8(name), FromUtf8(value), flags);
    return *this;
}

std::string Node::Get(std::string_view name) const {
    Text value;
    win::LONG flags = 0;
    return GetProperty(FromUtf8(name), value, flags) ? ToUtf8(value) : std::string();
}

// --- Model -----------------------------------------------------------------------

Model::Model() : m_root(new Node(this, nullptr, NodeKind::Root, Text(), Text())) {
    Enter(m_root.get());
    m_root->SetProperty(u"NamespaceVersionMajor", u"4", 0);
    m_root->SetProperty(u"NamespaceVersionMinor", u"0", 0);
    m_root->AddChild(NodeKind::Workspace, u"Workspace");
}

Model::~Model() = default;

Node& Model::Workspace() { return m_root->AddChild(NodeKind::Workspace, u"Workspace"); }

Node* Model::Find(std::u16string_view path) const {
    std::vector<std::u16string_view> segments;
    if (!SplitPath(path, segments)) return nullptr;
    Node* node = m_root.get();
    for (std::u16string_view segment : segments) {
        node = node->FindChild(segment);
        if (!node) return nullptr;
    }
    return node;
}

Node* Model::FindByHandle(win::LONG handle) const {
    auto it = m_byHandle.find(handle);
    return it == m_byHandle.end() ? nullptr : it->second;
}

void Model::Enter(Node* node) { m_byHandle[node->m_handle] = node; }

void Model::Leave(Node* node) {
    for (const auto& child : node->m_children) Leave(child.get());
    m_byHandle.erase(node->m_handle);
    Text path = node->Path();
    std::erase_if(m_selection, [&](const Text& selected) { return SamePath(selected, path); });
}

win::HRESULT Model::AddToSelection(std::u16string_view path) {
    Node* node = Find(path);
    if (!node) return kNoSuchPath;
    Text canonical = node->Path();
    if (std::none_of(m_selection.begin(), m_selection.end(),
                     [&](const Text& selected) { return SamePath(selected, canonical); })) {
        m_selection.push_back(std::move(canonical));
    }
    return win::S_OK;
}

win::HRESULT Model::RemoveFromSelection(std::u16string_view path) {
    auto it = std::find_if(m_selection.begin(), m_selection.end(),
                           [&](const Text& selected) { return SamePath(selected, path); });
    if (it == m_selection.end()) return kNoSuchItem;
    m_selection.erase(it);
    return win::S_OK;
}

void* Model::ImageList(win::LONG kind) {
    static char lists[3];
    if (kind < 1 || kind > 3) return nullptr;
    return &lists[kind - 1];
}

} // namespace qelsvc
