// The namespace object: IQelNamespace and IQelNamespaceObjects over the
// service's model.
#include <new>
#include <optional>

#include "com/Admission.h"
#include "com/DiskItems.h"
#include "com/Logged.h"
#include "com/MenuItems.h"
#include "com/Objects.h"
#include "com/ServiceCommands.h"
#include "model/DiskView.h"
#include "model/SelectionEvents.h"
#include "qelplat/bstr.h"

namespace qelsvc {

namespace {

// Answers the namespace interfaces from the one model held by the Service instance. Each method
// hands its name, its arguments and a path to Logged, with a lambda that does the work. Where a
// node is needed the lambda finds it anew from the path, so no node pointer is kept between calls.
// Enumerations keep no cursor either: the caller passes back the name or path it got last. The
// selection belongs to the model, so every namespace object of the process works on the same one.
Model& TheModel() { return Service::Instance().GetModel(); }

// The selection without the items of servers nobody is logged on to: it
// is kept across log-offs, and what it names is no more open than the
// items themselves.
// A disk item no longer on the disk is left out too.
std::vector<Text> OpenSelection() {
    std::vector<Text> open;
    for (Text& path : TheModel().Selection()) {
        const Node* node = TheModel().Find(path);
        const bool shown = node ? AdmitNaming(TheModel(), *node) == win::S_OK
                                : IsDiskItemPath(path) && SpecialFlush(TheModel(), path) == win::S_OK;
        if (shown) open.push_back(std::move(path));
    }
    return open;
}

// The selection's spelling of a disk item's path: the disk's part as
// given (the disk tells case), the namespace's part as the namespace
// writes it.
Text SelectedDiskPath(std::u16string_view path) {
    Text spelled(kDiskItemRoot);
    spelled += path.substr(kDiskItemRoot.size());
    while (spelled.size() > kDiskItemRoot.size() && spelled.back() == u'\\') spelled.pop_back();
    return spelled;
}

// The open selection as one path: the members joined with "|".
Text SelectionAsPath() {
    Text joined;
    for (const Text& path : OpenSelection()) {
        if (!joined.empty()) joined += u'|';
        joined += path;
    }
    return joined;
}

} // namespace

win::HRESULT NamespaceObject::GetProperty(QelWindow window, win::BSTR path, win::BSTR name, win::LONG reserved1,
                                          win::LONG reserved2, win::LONG* flags, win::LONG reserved3,
                                          win::BSTR* value) {
    // The most frequent call of all: its texts are read in place.
    const std::u16string_view pathText = SysView(path);
    const std::u16string_view nameText = SysView(name);
    return LoggedRead("Namespace.GetProperty",
                      {Arg(window), Arg(path), Arg(name), Arg(reserved1), Arg(reserved2), Arg(flags), Arg(reserved3)},
                      pathText, [&]() -> win::HRESULT {
                          if (!value) return win::E_POINTER;
                          Text special;
                          if (auto answered = SpecialGetProperty(TheModel(), pathText, nameText, special)) {
                              if (*answered == win::S_OK && !PutSys(value, special)) return win::E_OUTOFMEMORY;
                              if (flags && *answered == win::S_OK) *flags = 0;
                              return *answered;
                          }
                          Node* node = TheModel().Find(pathText);
                          if (!node) return kNoSuchPath;
                          if (win::HRESULT hr = AdmitPropertyRead(TheModel(), *node, nameText); hr != win::S_OK) {
                              return hr;
                          }
                          Text text;
                          win::LONG stored = 0;
                          if (auto session = GetSessionProperty(*node, nameText, text)) {
                              if (*session != win::S_OK) return *session;
                          } else if (!node->GetProperty(nameText, text, stored)) {
                              return kNoSuchItem;
                          }
                          if (!PutSys(value, text)) return win::E_OUTOFMEMORY;
                          if (flags) *flags = stored;
                          return win::S_OK;
                      });
}

win::HRESULT NamespaceObject::SetProperty(QelWindow window, win::BSTR path, win::BSTR name, win::BSTR value,
                                          win::BSTR extra, win::LONG* result, win::LONG* flags) {
    return Logged(
        "Namespace.SetProperty",
        {Arg(window), Arg(path), Arg(name), IsPasswordProperty(FromSys(name)) ? std::string(kMasked) : Arg(value),
         Arg(extra), Arg(result), Arg(flags)},
        FromSys(path), [&]() -> win::HRESULT {
            if (result) *result = 0;
            if (auto answered =
                    SpecialSetProperty(TheModel(), FromSys(path), FromSys(name), FromSys(value), flags ? *flags : 0)) {
                return *answered;
            }
            Node* node = TheModel().Find(FromSys(path));
            if (!node) return kNoSuchPath;
            if (win::HRESULT hr = AdmitItem(TheModel(), *node); hr != win::S_OK) return hr;
            if (auto session = SetSessionProperty(*node, FromSys(name), FromSys(value))) return *session;
            return node->SetProperty(FromSys(name), FromSys(value), flags ? *flags : 0);
        });
}

win::HRESULT NamespaceObject::RunCommand(QelWindow window, win::BSTR path, win::BSTR opCode, win::LONG flags,
                                         IQelResponseObject* response, win::LONG maxParams, win::LONG* actualParams,
                                         win::BSTR* params) {
    return Logged(
        "Namespace.RunCommand",
        {Arg(window), Arg(path), Arg(opCode), Arg(flags), ArgObject(response), Arg(maxParams), Arg(actualParams)},
        FromSys(path), [&]() -> win::HRESULT {
            if (auto answered = RunModelFreeCommand(FromSys(opCode), FromSys(path), maxParams, actualParams, params)) {
                return *answered;
            }
            CommandContext context(TheModel());
            context.opCode = FromSys(opCode);
            context.path = FromSys(path);
            // "Selection" stands for every object selected, as one combined path.
            if (EqualNoCase(context.path, contract::word::kSelectionPath)) {
                context.path = SelectionAsPath();
                if (context.path.empty()) return kNoMore; // nothing selected: nothing done
            }
            // A command that only reads sees one snapshot from its path on.
            std::optional<ReadScope> snapshot;
            if (Service::Instance().GetCommands().OnlyReads(context.opCode)) snapshot.emplace(context.model.TheStore());
            context.node = context.model.Find(context.path);
            context.window = window;
            context.flags = flags;
            context.response = response;
            if (IsCombinedPath(context.path)) return RunOnMembers(context, maxParams, actualParams, params);
            return RunCommandWithParams(context, maxParams, actualParams, params);
        });
}

win::HRESULT NamespaceObject::GetFirstChild(QelWindow window, win::BSTR parentPath, win::BSTR* name) {
    return LoggedRead("Namespace.GetFirstChild", {Arg(window), Arg(parentPath)}, FromSys(parentPath),
                      [&]() -> win::HRESULT {
                          if (!name) return win::E_POINTER;
                          Text special;
                          if (auto answered = SpecialNextChild(TheModel(), FromSys(parentPath), {}, special)) {
                              if (*answered == win::S_OK && !PutSys(name, special)) return win::E_OUTOFMEMORY;
                              return *answered;
                          }
                          Node* parent = TheModel().Find(FromSys(parentPath));
                          if (!parent) return kNoSuchPath;
                          if (win::HRESULT hr = AdmitItem(TheModel(), *parent); hr != win::S_OK) return hr;
                          Node* first = parent->FirstChild();
                          if (!first) return kNoMore;
                          return PutSys(name, first->Name()) ? win::S_OK : win::E_OUTOFMEMORY;
                      });
}

win::HRESULT NamespaceObject::GetNextChild(QelWindow window, win::BSTR parentPath, win::BSTR current, win::BSTR* name) {
    return LoggedRead("Namespace.GetNextChild", {Arg(window), Arg(parentPath), Arg(current)}, FromSys(parentPath),
                      [&]() -> win::HRESULT {
                          if (!name) return win::E_POINTER;
                          Text special;
                          const Text after = FromSys(current);
                          if (auto answered = SpecialNextChild(TheModel(), FromSys(parentPath), after, special)) {
                              if (*answered == win::S_OK && !PutSys(name, special)) return win::E_OUTOFMEMORY;
                              return *answered;
                          }
                          Node* parent = TheModel().Find(FromSys(parentPath));
                          if (!parent) return kNoSuchPath;
                          if (win::HRESULT hr = AdmitItem(TheModel(), *parent); hr != win::S_OK) return hr;
                          Node* at = parent->FindChild(FromSys(current));
                          if (!at) return kNoSuchItem;
                          Node* next = at->NextSibling();
                          if (!next) return kNoMore;
                          return PutSys(name, next->Name()) ? win::S_OK : win::E_OUTOFMEMORY;
                      });
}

win::HRESULT NamespaceObject::GetImageList(QelWindow window, win::LONG kind, HIMAGELIST* imageList) {
    return Logged("Namespace.GetImageList", {Arg(window), Arg(kind)}, {}, [&]() -> win::HRESULT {
        if (!imageList) return win::E_POINTER;
        void* handle = Model::ImageList(kind);
        // A kind without an image list is reported as a bad argument, and the caller's handle is
        // left untouched.
        if (!handle) return kBadArgument;
        *imageList = static_cast<HIMAGELIST>(handle);
        return win::S_OK;
    });
}

win::HRESULT NamespaceObject::GetIcon(QelWindow window, win::BSTR path, win::LONG* icon1, win::LONG* icon2,
                                      win::LONG* icon3, win::LONG* icon4) {
    return LoggedRead("Namespace.GetIcon", {Arg(window), Arg(path)}, FromSys(path), [&]() -> win::HRESULT {
        if (!icon1 || !icon2 || !icon3 || !icon4) return win::E_POINTER;
        Node* node = TheModel().Find(FromSys(path));
        if (!node) return kNoSuchPath;
        if (win::HRESULT hr = AdmitNaming(TheModel(), *node); hr != win::S_OK) return hr;
        auto icon = node->Icon();
        *icon1 = icon[0];
        *icon2 = icon[1];
        *icon3 = icon[2];
        *icon4 = icon[3];
        return win::S_OK;
    });
}

win::HRESULT NamespaceObject::GetMenu(QelWindow window, win::BSTR path, win::LONG one, IQelMenuItem** menu) {
    return Logged("Namespace.GetMenu", {Arg(window), Arg(path), Arg(one)}, FromSys(path), [&]() -> win::HRESULT {
        if (!menu) return win::E_POINTER;
        *menu = nullptr;
        Node* node = TheModel().Find(FromSys(path));
        if (!node) return kNoSuchPath;
        if (win::HRESULT hr = AdmitItem(TheModel(), *node); hr != win::S_OK) return hr;
        return BuildMenu(TheModel(), *node, menu);
    });
}

win::HRESULT NamespaceObject::Flush(QelWindow window, win::BSTR path, win::LONG one, win::LONG mode, win::BSTR extra) {
    return LoggedRead("Namespace.Flush", {Arg(window), Arg(path), Arg(one), Arg(mode), Arg(extra)}, FromSys(path),
                      [&]() -> win::HRESULT {
                          if (mode != 1 && mode != 2) return kBadArgument;
                          // The model keeps no caches: flushing only asks that the node exists.
                          if (auto answered = SpecialFlush(TheModel(), FromSys(path))) return *answered;
                          return TheModel().Find(FromSys(path)) ? win::S_OK : kNoSuchPath;
                      });
}

win::HRESULT NamespaceObject::AddToSelection(QelWindow window, win::BSTR path) {
    return Logged("Namespace.AddToSelection", {Arg(window), Arg(path)}, FromSys(path), [&]() -> win::HRESULT {
        const Text asked = FromSys(path);
        Node* node = TheModel().Find(asked);
        if (node) {
            if (win::HRESULT hr = AdmitNaming(TheModel(), *node); hr != win::S_OK) return hr;
        }
        bool changed = false;
        win::HRESULT hr = kNoSuchPath;
        if (node || !IsDiskItemPath(asked)) {
            hr = TheModel().AddToSelection(asked, &changed);
        } else if (hr = SpecialFlush(TheModel(), asked).value_or(kNoSuchPath); hr == win::S_OK) {
            hr = TheModel().AddDiskItemToSelection(SelectedDiskPath(asked), &changed);
        }
        if (hr == win::S_OK && changed) AnnounceSelectionChanged(TheModel(), asked);
        return hr;
    });
}

win::HRESULT NamespaceObject::ClearSelection(QelWindow window) {
    return Logged("Namespace.ClearSelection", {Arg(window)}, {}, [&]() {
        const bool had = !TheModel().Selection().empty();
        TheModel().ClearSelection();
        if (had) AnnounceSelectionChanged(TheModel(), {});
        return win::S_OK;
    });
}

win::HRESULT NamespaceObject::GetFirstSelected(QelWindow window, win::BSTR* path) {
    return LoggedRead("Namespace.GetFirstSelected", {Arg(window)}, {}, [&]() -> win::HRESULT {
        if (!path) return win::E_POINTER;
        const std::vector<Text> selection = OpenSelection();
        if (selection.empty()) return kNoMore;
        return PutSys(path, selection.front()) ? win::S_OK : win::E_OUTOFMEMORY;
    });
}

win::HRESULT NamespaceObject::GetNextSelected(QelWindow window, win::BSTR current, win::BSTR* path) {
    return LoggedRead("Namespace.GetNextSelected", {Arg(window), Arg(current)}, FromSys(current),
                      [&]() -> win::HRESULT {
                          if (!path) return win::E_POINTER;
                          const std::vector<Text> selection = OpenSelection();
                          const Text asked = FromSys(current);
                          Node* currentNode = TheModel().Find(asked);
                          if (!currentNode && !IsDiskItemPath(asked)) return kNoSuchItem;
                          const Text canonical = currentNode ? currentNode->Path() : SelectedDiskPath(asked);
                          for (std::size_t i = 0; i < selection.size(); ++i) {
                              if (selection[i] != canonical) continue;
                              if (i + 1 == selection.size()) return kNoMore;
                              return PutSys(path, selection[i + 1]) ? win::S_OK : win::E_OUTOFMEMORY;
                          }
                          return kNoSuchItem;
                      });
}

win::HRESULT NamespaceObject::RemoveFromSelection(QelWindow window, win::BSTR path) {
    return Logged("Namespace.RemoveFromSelection", {Arg(window), Arg(path)}, FromSys(path), [&]() {
        const Text asked = FromSys(path);
        const bool disk = !TheModel().Find(asked) && IsDiskItemPath(asked);
        const win::HRESULT hr = TheModel().RemoveFromSelection(disk ? SelectedDiskPath(asked) : asked);
        if (hr == win::S_OK) AnnounceSelectionChanged(TheModel(), FromSys(path));
        return hr;
    });
}

win::HRESULT NamespaceObject::GetObject(QelWindow window, win::BSTR path, IQelNamespaceItem** item) {
    return LoggedRead("Objects.GetObject", {Arg(window), Arg(path)}, FromSys(path), [&]() -> win::HRESULT {
        if (!item) return win::E_POINTER;
        *item = nullptr;
        // A disk item is no row of the store: its object has no handle.
        if (std::optional<win::HRESULT> disk = SpecialFlush(TheModel(), FromSys(path))) {
            if (*disk != win::S_OK) return *disk;
            return Offer(new (std::nothrow) NamespaceItem(0), IID_IQelNamespaceItem, reinterpret_cast<void**>(item));
        }
        Node* node = TheModel().Find(FromSys(path));
        if (!node) return kNoSuchPath;
        if (win::HRESULT hr = AdmitNaming(TheModel(), *node); hr != win::S_OK) return hr;
        return Offer(new (std::nothrow) NamespaceItem(node->Handle()), IID_IQelNamespaceItem,
                     reinterpret_cast<void**>(item));
    });
}

} // namespace qelsvc
