// The model of the reference namespace service: a tree of nodes below the
// root "" and its child "\Workspace", each with a kind, a type path, a
// handle and named properties; the global selection; icons and image
// lists. It knows nothing of COM: the glue in com/ translates calls of the
// namespace contract into calls of this model.
//
// Paths are absolute namespace paths: "" (or "\") is the root, and every
// further segment follows a "\" ("\Workspace\Art\maps"). Segments match
// child names ignoring case; one trailing "\" is tolerated.
//
// The builder members (Project, Folder, File, ..., Set) take UTF-8 text
// and return the node they made or changed, so that a tree reads as one
// chain:
//   model.Workspace().Project("Art").Set("LocalPath", "C:\\work\\Art")
//        .Folder("maps").File("a.tga").Set("WkspcFlags", "8");
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/Text.h"
#include "qelplat/types.h"

namespace qelsvc {

// Results the model reports.
constexpr win::HRESULT kNoSuchPath = static_cast<win::HRESULT>(0x80070003u);      // ERROR_PATH_NOT_FOUND
constexpr win::HRESULT kNoSuchItem = static_cast<win::HRESULT>(0x80070490u);      // ERROR_NOT_FOUND
constexpr win::HRESULT kNoSuchHandle = static_cast<win::HRESULT>(0x80070006u);    // E_HANDLE
constexpr win::HRESULT kReadOnlyProperty = static_cast<win::HRESULT>(0x80070005u);  // E_ACCESSDENIED
constexpr win::HRESULT kBadArgument = static_cast<win::HRESULT>(0x80070057u);     // E_INVALIDARG
constexpr win::HRESULT kNoMore = 1;                                               // S_FALSE: end of a list

enum class NodeKind { Root, Workspace, Project, Folder, File, DiskFolder, DiskFile, Other };

// The type path a kind reports ("\Workspace\DbItem\FileFolder\File\Asset\"
// for a file); empty for the root and for Other.
std::u16string_view DefaultTypePath(NodeKind kind);
// Project, folder and file: the items of the database.
bool IsDatabaseKind(NodeKind kind);
bool IsDiskKind(NodeKind kind);

struct Property {
    Text name;
    Text value;
    win::LONG flags = 0;
};

class Model;

class Node {
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const Text& Name() const { return m_name; }
    NodeKind Kind() const { return m_kind; }
    const Text& TypePath() const { return m_typePath; }
    void SetTypePath(Text typePath) { m_typePath = std::move(typePath); }
    // Unique in the process, never reused; above 0.
    win::LONG Handle() const { return m_handle; }
    Node* Parent() const { return m_parent; }
    Model& OwnerModel() const { return *m_model; }
    // "" for the root, "\Workspace" for the workspace, and so on.
    Text Path() const;
    // The nearest project at or above this node, null when there is none.
    const Node* Project() const;

    // --- children, in the order they were added ---
    const std::vector<std::unique_ptr<Node>>& Children() const { return m_children; }
    Node* FindChild(std::u16string_view name) const;
    // The child of that name (ignoring case) when there is one, else a new
    // child of `kind`. `typePath` empty: the kind's type path.
    Node& AddChild(NodeKind kind, std::u16string_view name, std::u16string_view typePath = {});
    // Removes the child with everything below it; false when there is none.
    bool RemoveChild(std::u16string_view name);

    // --- properties ---
    // Stored properties in the order they were first set.
    const std::vector<Property>& Properties() const { return m_properties; }
    const Property* FindStored(std::u16string_view name) const;
    // Reads a property as the service answers it: "Name" and
    // "NamespaceType" from the node itself, then the stored properties,
    // then the derived defaults (see NamespaceModel.cpp). False when the
    // node has no such property.
    bool GetProperty(std::u16string_view name, Text& value, win::LONG& flags) const;
    // Stores a property (replacing one of the same name, ignoring case).
    // "Name" and "NamespaceType" cannot be set: kReadOnlyProperty; an
    // empty name: kBadArgument.
    win::HRESULT SetProperty(std::u16string_view name, std::u16string_view value, win::LONG flags);
    bool RemoveProperty(std::u16string_view name);

    // Icon values: those set, else (index of the kind, 0, 0, 0).
    std::array<win::LONG, 4> Icon() const;
    bool HasIcon() const { return m_icon.has_value(); }
    void SetIcon(const std::array<win::LONG, 4>& icon) { m_icon = icon; }

    // --- builder (UTF-8) ---
    Node& Project(std::string_view name) { return AddChild(NodeKind::Project, FromUtf8(name)); }
    Node& Folder(std::string_view name) { return AddChild(NodeKind::Folder, FromUtf8(name)); }
    Node& File(std::string_view name) { return AddChild(NodeKind::File, FromUtf8(name)); }
    Node& DiskFolder(std::string_view name) { return AddChild(NodeKind::DiskFolder, FromUtf8(name)); }
    Node& DiskFile(std::string_view name) { return AddChild(NodeKind::DiskFile, FromUtf8(name)); }
    Node& Child(std::string_view name, std::string_view typePath) {
        return AddChild(NodeKind::Other, FromUtf8(name), FromUtf8(typePath));
    }
    Node& Set(std::string_view name, std::string_view value, win::LONG flags = 0);
    // The property's value as UTF-8, "" when there is none.
    std::string Get(std::string_view name) const;
    // The parent (the node itself for the root), to continue a chain.
    Node& Up() { return m_parent ? *m_parent : *this; }

private:
    friend class Model;
    Node(Model* model, Node* parent, NodeKind kind, Text name, Text typePath);

    // The value of `name` derived from an ancestor's stored value, for
    // "LocalPath" and "ServerPath"; false when no ancestor has one.
    bool DeriveFromAncestor(std::u16string_view name, char16_t separator, Text& value) const;

    Model* m_model;
    Node* m_parent;
    NodeKind m_kind;
    Text m_name;
    Text m_typePath;
    win::LONG m_handle;
    std::vector<std::unique_ptr<Node>> m_children;
    std::vector<Property> m_properties;
    std::optional<std::array<win::LONG, 4>> m_icon;
};

class Model {
public:
    // A root with "NamespaceVersionMajor" 4 and "NamespaceVersionMinor" 0,
    // and its child "\Workspace".
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    Node& Root() { return *m_root; }
    const Node& Root() const { return *m_root; }
    Node& Workspace();

    // The node of an absolute path, null when there is none.
    Node* Find(std::u16string_view path) const;
    Node* Find(std::string_view path) const { return Find(FromUtf8(path)); }
    Node* FindByHandle(win::LONG handle) const;

    // --- global selection: paths of existing nodes, each once, in the
    // order they were added ---
    win::HRESULT AddToSelection(std::u16string_view path);
    win::HRESULT RemoveFromSelection(std::u16string_view path);
    void ClearSelection() { m_selection.clear(); }
    const std::vector<Text>& Selection() const { return m_selection; }

    // Image list handles of the kinds 1-3 (distinct, never null); null for
    // other kinds.
    static void* ImageList(win::LONG kind);

private:
    friend class Node;
    void Enter(Node* node);
    void Leave(Node* node);

    std::unique_ptr<Node> m_root;
    std::unordered_map<win::LONG, Node*> m_byHandle;
    std::vector<Text> m_selection;
};

} // namespace qelsvc
