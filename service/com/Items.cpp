// Namespace items, their item objects and the workspace service with the
// command run by handle.
#include <new>
#include <optional>

#include "com/Admission.h"
#include "com/Logged.h"
#include "com/Objects.h"
#include "com/ServiceCommands.h"
#include "com/XmlCommands.h"
#include "qelplat/bstr.h"

namespace qelsvc {

namespace {

Model& TheModel() { return Service::Instance().GetModel(); }

// Supplies the path for the log wrappers. A stale handle gives an empty path here, and the method
// body then refuses it with kNoSuchHandle.
Text PathOfHandle(win::LONG handle) {
    Node* node = TheModel().FindByHandle(handle);
    return node ? node->Path() : Text();
}

} // namespace

// Runs one command, for the call by handle and for each member of a combined path. The caller's
// slots are copied into the context, the command runs on those copies, and only slots marked as
// changed are written back to params. On entry *actualParams is the number of slots given, from 0
// to maxParams; on return it is the number the context holds. A call refused by the checks at the
// top leaves no record in the controls.
win::HRESULT RunCommandWithParams(CommandContext& context, win::LONG maxParams, win::LONG* actualParams,
                                  win::BSTR* params) {
    if (maxParams < 0) return kBadArgument;
    if (!actualParams) return win::E_POINTER;
    if (*actualParams < 0 || *actualParams > maxParams) return kBadArgument;
    if (maxParams > 0 && !params) return win::E_POINTER;
    context.maxParams = maxParams;
    context.actualParams = *actualParams;
    context.params.resize(static_cast<std::size_t>(*actualParams));
    context.changed.assign(static_cast<std::size_t>(*actualParams), false);
    for (win::LONG i = 0; i < *actualParams; ++i) {
        // A null slot stays without a value, so a handler can tell it from an empty string.
        if (params[i]) context.params[static_cast<std::size_t>(i)] = FromSys(params[i]);
    }
    // The call log shows the slots the command brought, passwords masked.
    std::vector<std::string> slots;
    for (win::LONG i = 0; i < *actualParams; ++i) {
        // A command document with a password is refused, but logged masked all the same.
        const bool secret = IsPasswordSlot(context.opCode, i) ||
                            (i == 0 && HasPasswordSlot(context.opCode) && LooksLikeXmlCommand(FromSys(params[i])));
        slots.push_back(secret ? std::string(kMasked) : Arg(params[i]));
    }
    TestControls& controls = Service::Instance().GetControls();
    win::HRESULT hr;
    // An injected result stands in for the whole run: neither admission nor a handler is reached.
    // Otherwise admission is asked only when the context has a node, which a disk item without one
    // does not.
    if (auto injected = controls.TakeInjected("Command." + ToUtf8(context.opCode), context.path)) {
        hr = *injected;
    } else if (hr = context.node ? AdmitCommand(context.model, *context.node, context.opCode) : win::S_OK;
               hr == win::S_OK) {
        // A value from RunXmlCommand is the final result; without one the command goes to the
        // registered handlers.
        auto xml = RunXmlCommand(context);
        hr = xml ? *xml : Service::Instance().GetCommands().Run(context);
    }
    // The service's copies of a password go with the command.
    for (win::LONG i = 0; i < *actualParams; ++i) {
        // This has to come before CommandEnded, which receives context.params. The loop still
        // counts the slots given, because *actualParams takes its new value only after the
        // write-back.
        auto& slot = context.params[static_cast<std::size_t>(i)];
        if (slot && IsPasswordSlot(context.opCode, i)) Wipe(*slot);
    }
    // The slots were turned into text before the run, so the record shows what the command brought
    // and not what it answered.
    controls.Record(Call{"Command." + ToUtf8(context.opCode), std::move(slots), hr});
    controls.CommandEnded(context.opCode, context.params);
    // The bound is the size of changed and not the count given, so slots added by a handler are
    // written too. A handler must keep changed within maxParams, the number of slots the caller
    // provides.
    for (std::size_t i = 0; i < context.changed.size(); ++i) {
        if (!context.changed[i]) continue;
        // A changed slot without a value is written as an empty string. The conditional makes a
        // temporary Text, which the reference keeps alive until the end of this pass.
        const Text& value = context.params[i] ? *context.params[i] : Text();
        // A failed write does not stop the remaining slots, and it replaces hr only when the
        // command itself succeeded, so the command's own failure is kept.
        if (!PutSys(&params[i], value) && win::SUCCEEDED(hr)) hr = win::E_OUTOFMEMORY;
    }
    *actualParams = context.actualParams;
    return hr;
}

// --- NamespaceItem ----------------------------------------------------------------

win::HRESULT NamespaceItem::GetItemObject(QelWindow window, IQelItemObject** object) {
    return LoggedRead("Item.GetItemObject", {Arg(window)}, PathOfHandle(m_handle), [&]() -> win::HRESULT {
        if (!object) return win::E_POINTER;
        *object = nullptr;
        // The item holds just a handle and looks its node up on each call, so a node removed in
        // the meantime gives kNoSuchHandle instead of a dangling pointer.
        Node* node = TheModel().FindByHandle(m_handle);
        if (!node) return kNoSuchHandle;
        if (win::HRESULT hr = AdmitNaming(TheModel(), *node); hr != win::S_OK) return hr;
        // If the allocation gives null, Offer answers E_OUTOFMEMORY. Offer also owns the first
        // reference, so the new object is freed when its QueryInterface fails and is left with the
        // caller's one reference when it succeeds.
        return Offer(new (std::nothrow) ItemObject(m_handle), IID_IQelItemObject, reinterpret_cast<void**>(object));
    });
}

win::HRESULT NamespaceItem::GetAuxiliaryObject(win::LONG reserved, win::IUnknown** object) {
    return LoggedRead("Item.GetAuxiliaryObject", {Arg(reserved)}, PathOfHandle(m_handle), [&]() -> win::HRESULT {
        if (!object) return win::E_POINTER;
        *object = nullptr;
        // The auxiliary object is made without the handle; the lookup serves only to make a stale
        // item fail.
        if (!TheModel().FindByHandle(m_handle)) return kNoSuchHandle;
        return Offer(new (std::nothrow) AuxiliaryObject(), win::IID_IUnknown, reinterpret_cast<void**>(object));
    });
}

win::HRESULT NamespaceItem::GetChildCount(win::LONG reserved, win::LONG* count) {
    return LoggedRead("Item.GetChildCount", {Arg(reserved)}, PathOfHandle(m_handle), [&]() -> win::HRESULT {
        if (!count) return win::E_POINTER;
        Node* node = TheModel().FindByHandle(m_handle);
        if (!node) return kNoSuchHandle;
        // Counting children goes to Model::Admit even for a project, which GetItemObject lets pass
        // through AdmitNaming.
        if (win::HRESULT hr = AdmitItem(TheModel(), *node); hr != win::S_OK) return hr;
        *count = static_cast<win::LONG>(node->ChildCount());
        return win::S_OK;
    });
}

// --- ItemObject -------------------------------------------------------------------

win::HRESULT ItemObject::GetWorkspaceService(win::REFIID iid, void** service) {
    return LoggedRead("ItemObject.GetWorkspaceService", {}, PathOfHandle(m_handle), [&]() -> win::HRESULT {
        if (!service) return win::E_POINTER;
        *service = nullptr;
        Node* node = TheModel().FindByHandle(m_handle);
        if (!node) return kNoSuchHandle;
        // Any other node answers E_NOINTERFACE whatever iid is asked for. The service itself is
        // made without a handle, since RunCommandByHandle is told its node on each call.
        if (node->Kind() != NodeKind::Workspace) return win::E_NOINTERFACE;
        return Offer(new (std::nothrow) WorkspaceService(), iid, service);
    });
}

win::HRESULT ItemObject::GetHandleProperty(QelWindow window, win::LONG reserved, win::BSTR name, win::BSTR* text) {
    return LoggedRead("ItemObject.GetHandleProperty", {Arg(window), Arg(reserved), Arg(name)}, PathOfHandle(m_handle),
                      [&]() -> win::HRESULT {
                          if (!text) return win::E_POINTER;
                          Node* node = TheModel().FindByHandle(m_handle);
                          if (!node) return kNoSuchHandle;
                          if (win::HRESULT hr = AdmitNaming(TheModel(), *node); hr != win::S_OK) return hr;
                          Text property = FromSys(name);
                          Text value;
                          // Handles are given as decimal text, so a node with handle 42 answers
                          // "42".
                          if (EqualNoCase(property, contract::prop::kWkspcObjectHandle)) {
                              value = DecimalText(node->Handle());
                          } else if (EqualNoCase(property, contract::prop::kWkspcProjectHandle)) {
                              // Empty for an item outside every project.
                              if (const Node* project = node->Project()) value = DecimalText(project->Handle());
                          } else {
                              return kNoSuchItem;
                          }
                          return PutSys(text, value) ? win::S_OK : win::E_OUTOFMEMORY;
                      });
}

// --- WorkspaceService -------------------------------------------------------------

win::HRESULT WorkspaceService::RunCommandByHandle(win::LONG projectHandle, win::LONG objectHandle, win::BSTR opCode,
                                                  win::LONG* flags, win::LONG* result, win::LONG maxParams,
                                                  win::LONG* actualParams, win::BSTR* params) {
    return Logged("WorkspaceService.RunCommandByHandle",
                  {Arg(projectHandle), Arg(objectHandle), Arg(opCode), Arg(flags), Arg(maxParams), Arg(actualParams)},
                  PathOfHandle(objectHandle), [&]() -> win::HRESULT {
                      // Cleared first, so a call refused further down leaves 0 in *result.
                      if (result) *result = 0;
                      // A command that only reads sees one snapshot from its node on.
                      std::optional<ReadScope> snapshot;
                      // The scope must open before the node is looked up, so that the lookup, the
                      // project check and the command share one state. The optional holds it until
                      // this function returns; other commands run without it.
                      if (Service::Instance().GetCommands().OnlyReads(FromSys(opCode))) {
                          snapshot.emplace(TheModel().TheStore());
                      }
                      Node* node = TheModel().FindByHandle(objectHandle);
                      if (!node) return kNoSuchHandle;
                      const Node* project = node->Project();
                      // The two handles must agree: for an item in the project with handle 5 the
                      // caller passes 5, and for an item outside every project 0. A mismatch is
                      // refused before the command starts.
                      if (projectHandle != (project ? project->Handle() : 0)) return kBadArgument;
                      CommandContext context(TheModel());
                      context.opCode = FromSys(opCode);
                      context.path = node->Path();
                      context.node = node;
                      context.window = kQelNoDialogWindow;
                      context.flags = flags ? *flags : 0;
                      context.byHandle = true;
                      win::HRESULT hr = RunCommandWithParams(context, maxParams, actualParams, params);
                      // Flags and result are handed back even when the command failed, while the
                      // early returns above leave *flags as it came.
                      if (flags) *flags = context.flags;
                      if (result) *result = context.result;
                      return hr;
                  });
}

} // namespace qelsvc
