#include "com/MenuItems.h"

#include <map>
#include <memory>
#include <new>
#include <vector>

#include "QelService.h"
#include "com/Logged.h"

namespace qelsvc {

namespace {

namespace menu = qelcontract::menu;
namespace flags = qelcontract::wkspc_flags;

struct Entry {
    Text caption;
    Text hint;
    Text key;
    Text opCode;
    win::LONG flags = menu::kCommand;
    bool grayed = false;
    bool isDefault = false;
    std::map<Text, Text> properties;
    int parent = -1;
    std::vector<int> children;
};

struct Tree {
    std::vector<Entry> entries; // entry 0 is the root
};

int Add(Tree& tree, int parent, Entry entry) {
    entry.parent = parent;
    tree.entries.push_back(std::move(entry));
    const int index = static_cast<int>(tree.entries.size()) - 1;
    tree.entries[static_cast<std::size_t>(parent)].children.push_back(index);
    return index;
}

Entry Command(std::u16string_view caption, std::u16string_view key, std::u16string_view opCode, bool grayed,
              Text hint = {}) {
    Entry entry;
    entry.caption = Text(caption);
    entry.key = Text(key);
    entry.opCode = Text(opCode);
    entry.grayed = grayed;
    entry.hint = std::move(hint);
    return entry;
}

Entry Separator() {
    Entry entry;
    entry.flags = menu::kSeparator;
    return entry;
}

Entry SubMenu(std::u16string_view caption, std::u16string_view key) {
    Entry entry;
    entry.caption = Text(caption);
    entry.key = Text(key);
    entry.flags = menu::kSubMenu;
    return entry;
}

long Number(const Node& node, std::u16string_view name) {
    Text value;
    win::LONG stored = 0;
    win::LONG number = 0;
    if (!node.GetProperty(name, value, stored) || !ParseLong(value, number)) return 0;
    return number;
}

void FileEntries(Tree& tree, const Node& file) {
    const long state = Number(file, contract::prop::kWkspcFlags);
    const bool mine = (state & flags::kCheckedOutByMe) != 0;
    const bool others = (state & flags::kCheckedOutByOther) != 0;
    const bool exclusive = (state & flags::kCheckedOutExclusively) != 0;
    const bool multiple = Number(file, contract::prop::kMultipleCheckOutEnabled) == 1;
    const bool canCheckOut = !mine && (!others || (multiple && !exclusive));
    Text held;
    win::LONG stored = 0;
    file.GetProperty(contract::prop::kLockedByAll, held, stored);
    const Text heldBy = held.empty() ? Text() : u"checked out by " + held;

    const int checkOut = Add(
        tree, 0, Command(u"Check Out", u"checkout", contract::op::kCheckOut, !canCheckOut, others ? heldBy : Text()));
    const int checkIn = Add(tree, 0, Command(u"Check In", u"checkin", contract::op::kCheckIn, !mine));
    Add(tree, 0, Command(u"Undo Check Out", u"undo", contract::op::kUndoCheckOut, !mine));
    Add(tree, 0, Command(u"Get Latest Version", u"latest", contract::op::kGetLatest, false));
    // The default is what the file invites next: check in what is held,
    // else check out what is free.
    if (mine) {
        tree.entries[static_cast<std::size_t>(checkIn)].isDefault = true;
    } else if (canCheckOut) {
        tree.entries[static_cast<std::size_t>(checkOut)].isDefault = true;
    }
    Add(tree, 0, Separator());
    const int history = Add(tree, 0, SubMenu(u"History", u"history"));
    Add(tree, history, Command(u"Show History", u"showhistory", contract::op::kShowHistory, false));
    Add(tree, history, Command(u"View Latest Version", u"view", contract::op::kViewVersion, false));
    Add(tree, 0, Separator());
    Add(tree, 0, Command(u"Delete", u"delete", contract::op::kDeleteWithUndo, others, others ? heldBy : Text()));
}

void FolderEntries(Tree& tree) {
    const int latest = Add(tree, 0, Command(u"Get Latest Version", u"latest", contract::op::kGetLatest, false));
    tree.entries[static_cast<std::size_t>(latest)].isDefault = true;
}

std::shared_ptr<Tree> MenuOf(Model& model, const Node& node) {
    auto tree = std::make_shared<Tree>();
    Entry root = SubMenu(node.Name(), u"");
    tree->entries.push_back(std::move(root));
    (void)model;
    switch (node.Kind()) {
        case NodeKind::File:
            FileEntries(*tree, node);
            break;
        case NodeKind::Folder:
        case NodeKind::Project:
            FolderEntries(*tree);
            break;
        default:
            break;
    }
    return tree;
}

class MenuItem final : public ComBase<IQelMenuItem> {
public:
    MenuItem(std::shared_ptr<Tree> tree, int index) : m_tree(std::move(tree)), m_index(index) {}

    win::HRESULT GetFirst(IQelMenuItem** entry) override {
        return Logged("MenuItem.GetFirst", {}, {}, [&]() -> win::HRESULT {
            if (!entry) return win::E_POINTER;
            *entry = nullptr;
            const Entry& self = This();
            if (self.children.empty()) return win::S_FALSE;
            return Give(self.children.front(), entry);
        });
    }
    win::HRESULT GetNext(IQelMenuItem** entry) override {
        return Logged("MenuItem.GetNext", {}, {}, [&]() -> win::HRESULT {
            if (!entry) return win::E_POINTER;
            *entry = nullptr;
            const Entry& self = This();
            if (self.parent < 0) return win::S_FALSE;
            const std::vector<int>& siblings = m_tree->entries[static_cast<std::size_t>(self.parent)].children;
            for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
                if (siblings[i] == m_index) return Give(siblings[i + 1], entry);
            }
            return win::S_FALSE;
        });
    }
    win::HRESULT GetProperty(win::BSTR name, win::BSTR* value) override {
        return Logged("MenuItem.GetProperty", {Arg(name)}, {}, [&]() -> win::HRESULT {
            if (!value) return win::E_POINTER;
            const Entry& self = This();
            const Text key = FromSys(name);
            Text text;
            if (EqualNoCase(key, contract::menu::kCaption)) {
                text = self.caption;
            } else if (EqualNoCase(key, contract::menu::kKey)) {
                text = self.key;
            } else {
                const auto found = self.properties.find(LowerCase(key));
                if (found == self.properties.end()) return kNoSuchItem;
                text = found->second;
            }
            return PutSys(value, text) ? win::S_OK : win::E_OUTOFMEMORY;
        });
    }
    win::HRESULT SetProperty(win::BSTR name, win::BSTR value) override {
        return Logged("MenuItem.SetProperty", {Arg(name), Arg(value)}, {}, [&]() -> win::HRESULT {
            const Text key = FromSys(name);
            if (key.empty()) return kBadArgument;
            m_tree->entries[static_cast<std::size_t>(m_index)].properties[LowerCase(key)] = FromSys(value);
            return win::S_OK;
        });
    }
    win::HRESULT GetInfo(win::LONG* number, win::BSTR* text1, win::BSTR* text2, win::BSTR* text3) override {
        return Logged("MenuItem.GetInfo", {}, {}, [&]() -> win::HRESULT {
            if (!number || !text1 || !text2 || !text3) return win::E_POINTER;
            const Entry& self = This();
            *number = m_index;
            if (!PutSys(text1, self.caption) || !PutSys(text2, self.hint) || !PutSys(text3, self.key)) {
                return win::E_OUTOFMEMORY;
            }
            return win::S_OK;
        });
    }
    win::HRESULT GetState(win::LONG* grayed, win::LONG* isDefault) override {
        return Logged("MenuItem.GetState", {}, {}, [&]() -> win::HRESULT {
            if (!grayed || !isDefault) return win::E_POINTER;
            *grayed = This().grayed ? 1 : 0;
            *isDefault = This().isDefault ? 1 : 0;
            return win::S_OK;
        });
    }
    win::HRESULT GetParameter(win::BSTR* parameter) override {
        return Logged("MenuItem.GetParameter", {}, {}, [&]() -> win::HRESULT {
            if (!parameter) return win::E_POINTER;
            return PutSys(parameter, This().opCode) ? win::S_OK : win::E_OUTOFMEMORY;
        });
    }
    win::HRESULT GetFlags(win::LONG* value) override {
        return Logged("MenuItem.GetFlags", {}, {}, [&]() -> win::HRESULT {
            if (!value) return win::E_POINTER;
            *value = This().flags;
            return win::S_OK;
        });
    }

private:
    const Entry& This() const { return m_tree->entries[static_cast<std::size_t>(m_index)]; }
    win::HRESULT Give(int index, IQelMenuItem** entry) {
        return Offer(new (std::nothrow) MenuItem(m_tree, index), IID_IQelMenuItem, reinterpret_cast<void**>(entry));
    }

    std::shared_ptr<Tree> m_tree;
    int m_index;
};

} // namespace

win::HRESULT BuildMenu(Model& model, const Node& node, IQelMenuItem** root) {
    if (!root) return win::E_POINTER;
    *root = nullptr;
    return Offer(new (std::nothrow) MenuItem(MenuOf(model, node), 0), IID_IQelMenuItem, reinterpret_cast<void**>(root));
}

} // namespace qelsvc
