// The reference service reached as the library reaches it: registered in
// the registry below QEL_ROOT, created with CoCreateInstance, its objects
// handed out by the object registry.
#include <gtest/gtest.h>

#include "qelcontract/QelContract.h"
#include "qelcontract/QelNamespaceContract.h"
#include "ServiceTesting.h"
#include "model/StoreError.h"
#include "qelplat/com.h"
#include "qelplat/memory.h"

// Reaches the service through its COM interfaces and then looks behind them, at the model, the
// command engine and the call log, to confirm the effect. For each test SetUp loads a small tree,
// creates the object registry, asks it for the namespace and queries that for its objects
// interface; further objects are obtained from these three. Reference counts are part of the test:
// whatever a test obtains it must release itself, because TearDown compares the number of live
// objects with the number noted before the first was created.
QEL_COM_EXPORT win::HRESULT DllCanUnloadNow();

namespace qelsvc::test {
namespace {

// The tests rely on these values: WkspcFlags:2=8 reads back as value 8 with flags 2, and the four
// @icon numbers come back from GetIcon in this order.
constexpr const char* kTree = R"(
project Art LocalPath=C:\work\Art
  folder maps
    file a.tga WkspcFlags:2=8
    file b.tga
  file readme.txt @icon=9,8,7,6
diskfolder Scratch
)";

// Clears the caller's pointer too, so a test may release a fixture pointer early and TearDown can
// pass over it.
template <class T>
void ReleaseAll(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

class ComServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        // Has to be taken before the registry is created, or the fixture's own objects would count
        // as the baseline and a leak could hide.
        baselineObjects = LiveObjects();
        Load(kTree);
        ASSERT_EQ(win::CoCreateInstance(CLSID_QelObjectRegistry, nullptr, 7, IID_IQelObjectRegistry,
                                        reinterpret_cast<void**>(&registry)),
                  win::S_OK);
        Sys name("QelNamespace");
        ASSERT_EQ(registry->GetNamedObject(name, IID_IQelNamespace, CLSID_QelNamespace, reinterpret_cast<void**>(&ns)),
                  win::S_OK);
        ASSERT_EQ(ns->QueryInterface(IID_IQelNamespaceObjects, reinterpret_cast<void**>(&objects)), win::S_OK);
        // Last, so that calls made during setup do not show up in what the tests count.
        Controls().ClearLog();
    }
    // Releases the fixture's references first; whatever then exceeds the baseline is a reference
    // the test body failed to give back.
    void TearDown() override {
        ReleaseAll(objects);
        ReleaseAll(ns);
        ReleaseAll(registry);
        EXPECT_EQ(LiveObjects(), baselineObjects);
        ServiceTest::TearDown();
    }

    // Sends 5 as its first argument, which a test finds again in the log. The value is replaced on
    // failure too, so no text of an earlier read survives. The flags go in as well as out: the
    // call sees whatever the caller's variable holds.
    win::HRESULT Read(const char* path, const char* name, std::string& value, win::LONG* flags = nullptr) {
        Sys p(path), n(name), v;
        win::HRESULT hr = ns->GetProperty(5, p, n, 0, 0, flags, 0, v.Out());
        value = v.Utf8();
        return hr;
    }

    // The caller owns the returned reference. A failure is only recorded, not fatal, so a test
    // that goes on to use the item has to check for null.
    IQelNamespaceItem* Item(const char* path) {
        IQelNamespaceItem* item = nullptr;
        Sys p(path);
        EXPECT_EQ(objects->GetObject(-1, p, &item), win::S_OK) << path;
        return item;
    }

    long baselineObjects = 0;
    IQelObjectRegistry* registry = nullptr;
    IQelNamespace* ns = nullptr;
    IQelNamespaceObjects* objects = nullptr;
};

TEST_F(ComServiceTest, RegistrationWritesProgramIdsAndTheSwitchRemovesThem) {
    struct ClassCase {
        const win::CLSID& clsid;
        const char* progId;
    };
    const ClassCase cases[] = {{CLSID_QelObjectRegistry, kObjectRegistryProgId},
                               {CLSID_QelNamespace, kNamespaceProgId},
                               {CLSID_QelResponseObject, kResponseObjectProgId}};
    for (const ClassCase& c : cases) {
        win::LPOLESTR progId = nullptr;
        ASSERT_EQ(win::ProgIDFromCLSID(c.clsid, &progId), win::S_OK) << c.progId;
        EXPECT_EQ(ToUtf8(FromSys(progId)), c.progId);
        // The string was allocated by ProgIDFromCLSID and belongs to the caller.
        win::CoTaskMemFree(progId);
    }

    // Without the registration both directions fail: the class has no program id and cannot be
    // created.
    ASSERT_EQ(SetInstalled(false), win::S_OK);
    win::LPOLESTR progId = nullptr;
    EXPECT_EQ(win::ProgIDFromCLSID(CLSID_QelNamespace, &progId), win::REGDB_E_CLASSNOTREG);
    IQelObjectRegistry* none = nullptr;
    EXPECT_EQ(win::CoCreateInstance(CLSID_QelObjectRegistry, nullptr, 7, IID_IQelObjectRegistry,
                                    reinterpret_cast<void**>(&none)),
              win::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);

    // Registering again in the same process must be enough for the next create to succeed.
    ASSERT_EQ(SetInstalled(true), win::S_OK);
    ASSERT_EQ(win::CoCreateInstance(CLSID_QelObjectRegistry, nullptr, 7, IID_IQelObjectRegistry,
                                    reinterpret_cast<void**>(&none)),
              win::S_OK);
    none->Release();
}

TEST_F(ComServiceTest, TheRegistryHandsOutOnlyItsNamedObjects) {
    struct NamedCase {
        const char* name;
        const win::IID& iid;
        const win::CLSID& clsid;
        win::HRESULT expected;
    };
    // Names match in any case, but name and class must belong together: a known name with the
    // wrong class gets the same answer as an unknown name. E_NOINTERFACE is left for a proper pair
    // whose object lacks the interface asked for.
    const NamedCase cases[] = {
        {"QelResponseObject", IID_IQelResponseObject, CLSID_QelResponseObject, win::S_OK},
        {"qelnamespace", IID_IQelNamespaceObjects, CLSID_QelNamespace, win::S_OK},
        {"QelNamespace", IID_IQelNamespace, CLSID_QelResponseObject, win::CLASS_E_CLASSNOTAVAILABLE},
        {"Somebody", IID_IQelNamespace, CLSID_QelNamespace, win::CLASS_E_CLASSNOTAVAILABLE},
        {"QelResponseObject", IID_IQelNamespace, CLSID_QelResponseObject, win::E_NOINTERFACE},
    };
    for (const NamedCase& c : cases) {
        Sys name(c.name);
        win::IUnknown* object = nullptr;
        EXPECT_EQ(registry->GetNamedObject(name, c.iid, c.clsid, reinterpret_cast<void**>(&object)), c.expected)
            << c.name;
        // The out pointer is set exactly when the call succeeds.
        EXPECT_EQ(object != nullptr, c.expected == win::S_OK) << c.name;
        ReleaseAll(object);
    }
    Sys name("QelNamespace");
    EXPECT_EQ(registry->GetNamedObject(name, IID_IQelNamespace, CLSID_QelNamespace, nullptr), win::E_POINTER);
}

TEST_F(ComServiceTest, PropertiesReadAndWrittenThroughTheNamespace) {
    std::string value;
    win::LONG flags = 0;
    EXPECT_EQ(Read("\\Workspace\\Art\\maps\\a.tga", "WkspcFlags", value, &flags), win::S_OK);
    EXPECT_EQ(value, "8");
    EXPECT_EQ(flags, 2);
    // Path lookup ignores case and a trailing backslash. The tree gives maps no LocalPath, yet
    // reading it yields the folder's own path.
    EXPECT_EQ(Read("\\workspace\\ART\\maps\\", "LocalPath", value), win::S_OK);
    EXPECT_EQ(value, WorkingPathOf("Art/maps"));
    // A missing property and a missing node are told apart by their codes.
    EXPECT_EQ(Read("\\Workspace\\Art", "NoSuchProperty", value), kNoSuchItem);
    EXPECT_EQ(Read("\\Workspace\\Nowhere", "Name", value), kNoSuchPath);

    Sys path("\\Workspace\\Art"), name("Comment"), text("checked"), extra(std::string_view(""));
    // 77 makes sure the 0 checked below was really written by the call. The flags 3 are stored
    // with the property and come back with the next read.
    win::LONG result = 77, setFlags = 3;
    EXPECT_EQ(ns->SetProperty(-1, path, name, text, extra, &result, &setFlags), win::S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read("\\Workspace\\Art", "comment", value, &flags), win::S_OK);
    EXPECT_EQ(value, "checked");
    EXPECT_EQ(flags, 3);
    Sys readOnly("NamespaceType");
    EXPECT_EQ(ns->SetProperty(-1, path, readOnly, text, extra, &result, &setFlags), kReadOnlyProperty);

    std::vector<std::string> args = LastArgs("Namespace.GetProperty");
    // The flags went in as the previous read left them.
    EXPECT_EQ(args, (std::vector<std::string>{"5", "\\Workspace\\Art", "comment", "0", "0", "2", "0"}));
}

TEST_F(ComServiceTest, AnOutStringThatIsOverwrittenIsFreedByTheService) {
    long before = win::testing::LiveSysStrings();
    {
        // The string passed for the result already holds text. The count comes out even after this
        // block only if that old text is freed when "Art" takes its place.
        Sys path("\\Workspace\\Art"), name("Name"), value("old value");
        ASSERT_EQ(ns->GetProperty(-1, path, name, 0, 0, nullptr, 0, value.Out()), win::S_OK);
        EXPECT_EQ(value.Utf8(), "Art");
    }
    EXPECT_EQ(win::testing::LiveSysStrings(), before);
}

TEST_F(ComServiceTest, ChildrenAreWalkedByName) {
    Sys maps("\\Workspace\\Art\\maps\\"), first;
    ASSERT_EQ(ns->GetFirstChild(0, maps, first.Out()), win::S_OK);
    EXPECT_EQ(first.Utf8(), "a.tga");
    // The walk has no cursor: the next child is found from the name of the current one, in any
    // case.
    Sys current("A.TGA"), next;
    ASSERT_EQ(ns->GetNextChild(0, maps, current, next.Out()), win::S_OK);
    EXPECT_EQ(next.Utf8(), "b.tga");
    Sys last("b.tga"), none;
    EXPECT_EQ(ns->GetNextChild(0, maps, last, none.Out()), kNoMore);
    // A name that is no child is an error, unlike the last child, which ends the walk.
    Sys stranger("c.tga");
    EXPECT_EQ(ns->GetNextChild(0, maps, stranger, none.Out()), kNoSuchItem);
    // An existing node without children ends the walk at once, while a missing node is reported as
    // a missing path.
    Sys leaf("\\Workspace\\Scratch");
    EXPECT_EQ(ns->GetFirstChild(0, leaf, none.Out()), kNoMore);
    Sys gone("\\Workspace\\Gone\\");
    EXPECT_EQ(ns->GetFirstChild(0, gone, none.Out()), kNoSuchPath);
    EXPECT_EQ(none.Utf8(), "");
    Sys root(std::string_view("\\"));
    ASSERT_EQ(ns->GetFirstChild(0, root, first.Out()), win::S_OK);
    EXPECT_EQ(first.Utf8(), "Workspace");
}

TEST_F(ComServiceTest, CommandsReachTheirHandlersWithEverything) {
    // The context is only lent to the handler, so what is checked later is copied out during the
    // call; this pointer is merely compared with null afterwards.
    CommandContext* seen = nullptr;
    std::string seenParam0, seenPath;
    win::LONG seenWindow = 0, seenFlags = 0, seenCount = 0;
    bool hadResponse = false;
    TheService().GetCommands().Register("Touch", [&](CommandContext& context) {
        seen = &context;
        seenParam0 = ToUtf8(context.Param(0));
        seenPath = ToUtf8(context.path);
        seenWindow = context.window;
        seenFlags = context.flags;
        seenCount = context.actualParams;
        hadResponse = context.response != nullptr;
        context.SetParam(0, u"replaced");
        // Writing slot 4 raises the count the caller gets back from 1 to 5, and the slots skipped
        // in between stay null.
        context.SetParam(4, u"result");
        // A code of the handler's own must reach the caller unchanged.
        return static_cast<win::HRESULT>(0x80041234u);
    });
    IQelResponseObject* response = nullptr;
    Sys responseName("QelResponseObject");
    ASSERT_EQ(registry->GetNamedObject(responseName, IID_IQelResponseObject, CLSID_QelResponseObject,
                                       reinterpret_cast<void**>(&response)),
              win::S_OK);

    // Spelled unlike the registered "Touch", since op-codes are found in any case.
    Sys path("\\Workspace\\Art"), op("touch");
    long before = win::testing::LiveSysStrings();
    win::BSTR params[6] = {NewSys(u"in"), nullptr, nullptr, nullptr, nullptr, nullptr};
    win::LONG count = 1;
    EXPECT_EQ(ns->RunCommand(42, path, op, 9, response, 6, &count, params), static_cast<win::HRESULT>(0x80041234u));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seenParam0, "in");
    EXPECT_EQ(seenPath, "\\Workspace\\Art");
    EXPECT_EQ(seenWindow, 42);
    EXPECT_EQ(seenFlags, 9);
    EXPECT_EQ(seenCount, 1);
    EXPECT_TRUE(hadResponse);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(ToUtf8(FromSys(params[0])), "replaced");
    EXPECT_EQ(ToUtf8(FromSys(params[4])), "result");
    EXPECT_EQ(params[1], nullptr);
    // The strings the handler put into the slots belong to the caller.
    for (win::BSTR& p : params) win::SysFreeString(p);
    // The service freed "in" when it overwrote slot 0.
    EXPECT_EQ(win::testing::LiveSysStrings(), before);
    response->Release();

    struct BadRun {
        const char* op;
        win::LONG max;
        win::LONG count;
        bool array;
        win::HRESULT expected;
    };
    // The slot arguments are checked before a handler runs: neither number may be negative, the
    // count may not exceed the maximum, and a maximum above zero needs an array.
    const BadRun cases[] = {
        {"NoSuchCommand", 2, 0, true, kUnknownCommand},
        {"Touch", -1, 0, true, kBadArgument},
        {"Touch", 2, 3, true, kBadArgument},
        {"Touch", 2, -1, true, kBadArgument},
        {"Touch", 2, 0, false, win::E_POINTER},
    };
    for (const BadRun& c : cases) {
        win::BSTR slots[2] = {nullptr, nullptr};
        win::LONG n = c.count;
        Sys code(c.op);
        EXPECT_EQ(ns->RunCommand(0, path, code, 0, nullptr, c.max, &n, c.array ? slots : nullptr), c.expected)
            << c.op << " " << c.max << " " << c.count;
    }
    // The count pointer is required even when there is no room for slots.
    EXPECT_EQ(ns->RunCommand(0, path, op, 0, nullptr, 0, nullptr, nullptr), win::E_POINTER);
}

// A failed call is kept for its thread with the store's text behind it,
// answered on the root without the model, until the next failure or reset.
TEST_F(ComServiceTest, TheLastFailedCallIsAnsweredWithTheStoresText) {
    struct LastError {
        win::HRESULT hr;
        std::string code, text;
    };
    // Asks for the last failure with two free slots, code first and text second, and copies both
    // before freeing them.
    auto lastError = [&](const char* at) {
        win::BSTR slots[2] = {nullptr, nullptr};
        win::LONG count = 0;
        Sys path(at), op(qelcontract::op::kServiceLastError);
        // The braces guarantee evaluation from left to right, so the command has filled the slots
        // before they are read; ordinary function arguments would not promise that.
        LastError last{ns->RunCommand(0, path, op, 0, nullptr, 2, &count, slots), ToUtf8(FromSys(slots[0])),
                       ToUtf8(FromSys(slots[1]))};
        for (win::BSTR& slot : slots) win::SysFreeString(slot);
        return last;
    };
    // No slots at all is a valid call: a maximum of 0 goes with a null array.
    auto run = [&](const char* op) {
        Sys path("\\Workspace"), code(op);
        win::LONG count = 0;
        return ns->RunCommand(0, path, code, 0, nullptr, 0, &count, nullptr);
    };
    // The return type is spelled out because a body that only throws would be deduced as void.
    TheService().GetCommands().Register("Break", [](CommandContext&) -> win::HRESULT {
        throw StoreError(kStoreFailed, "store: the database is gone");
    });
    TheService().GetCommands().Register("Refuse", [](CommandContext&) { return kAccessDenied; });
    TheService().GetCommands().Register("Pass", [](CommandContext&) { return win::S_OK; });

    // Before any failure the code is eight zeros, and asking is itself a success.
    LastError last = lastError("");
    EXPECT_EQ(last.hr, win::S_OK);
    EXPECT_EQ(last.code, "00000000");
    EXPECT_EQ(last.text, "");

    EXPECT_EQ(run("Break"), kStoreFailed);
    // A success in between must not wipe out the failure kept from "Break".
    EXPECT_EQ(run("Pass"), win::S_OK);
    last = lastError("\\");
    EXPECT_EQ(last.hr, win::S_OK);
    EXPECT_EQ(last.code, "8007001F");
    EXPECT_EQ(last.text, "store: the database is gone");

    // A newer failure replaces the older one, so the store's text from "Break" must not linger
    // beside the new code.
    EXPECT_EQ(run("Refuse"), kAccessDenied);
    last = lastError("");
    EXPECT_EQ(last.code, "80070005");
    EXPECT_EQ(last.text, "") << "no store failure gave a text";

    // The command belongs to the root and is refused on other nodes.
    EXPECT_EQ(lastError("\\Workspace").hr, kBadArgument);
    win::LONG none = 0;
    Sys root(""), op(qelcontract::op::kServiceLastError);
    // Code and text need two slots, so room for one is refused.
    win::BSTR one[1] = {nullptr};
    EXPECT_EQ(ns->RunCommand(0, root, op, 0, nullptr, 1, &none, one), kBadArgument);
    win::SysFreeString(one[0]);

    // Fails once more so that the reset has something to clear.
    EXPECT_EQ(run("Break"), kStoreFailed);
    TheService().Reset();
    EXPECT_EQ(lastError("").code, "00000000");
}

// Whatever room answers a command (the COM layer's own, its node commands,
// the model's, the engine's built-ins), it runs through the one engine:
// a test's handler replaces it until the next reset.
TEST_F(ComServiceTest, ACommandOfAnyRoomIsOverriddenThroughTheEngine) {
    constexpr win::HRESULT kOverridden = static_cast<win::HRESULT>(0x80041235u);
    // The handler registered under each of these names must win over the service's own, and its
    // slot 0 must replace the "in" that was sent.
    const char* const ops[] = {"GetChildNodeInfos", "NewFile", "CheckOut", "GetProperties"};
    for (const char* op : ops) {
        TheService().GetCommands().Register(op, [](CommandContext& context) {
            context.SetParam(0, u"overridden");
            return kOverridden;
        });
        CommandOutcome outcome = RunSlots(ns, "\\Workspace\\Art", op, {{0, "in"}});
        EXPECT_EQ(outcome.hr, kOverridden) << op;
        EXPECT_EQ(outcome.slots[0], "overridden") << op;
    }
    // Drops the handlers registered above. The same op-code then reaches the service's own code
    // again, recognisable by "maps" in slot 2.
    TheService().GetCommands().Reset();
    CommandOutcome outcome = RunSlots(ns, "\\Workspace\\Art", "GetChildNodeInfos", {{1, "1"}, {2, "1"}});
    EXPECT_EQ(outcome.hr, win::S_OK);
    EXPECT_EQ(outcome.slots[0], "1");
    EXPECT_EQ(outcome.slots[2], "maps");
}

TEST_F(ComServiceTest, ItemsTellExistenceChildCountsAndHandles) {
    IQelNamespaceItem* missing = nullptr;
    Sys gone("\\Workspace\\Gone");
    EXPECT_EQ(objects->GetObject(0, gone, &missing), kNoSuchPath);
    EXPECT_EQ(missing, nullptr);

    IQelNamespaceItem* art = Item("\\Workspace\\art\\");
    ASSERT_NE(art, nullptr);
    win::IUnknown* auxiliary = nullptr;
    EXPECT_EQ(art->GetAuxiliaryObject(0, &auxiliary), win::S_OK);
    ASSERT_NE(auxiliary, nullptr);
    auxiliary->Release();
    win::LONG count = -1;
    EXPECT_EQ(art->GetChildCount(0, &count), win::S_OK);
    EXPECT_EQ(count, 3) << "two items and the user administration \"System\"";

    // The handles are reached in two steps: the item gives its item object, which is then queried
    // for the handle properties.
    IQelItemObject* artObject = nullptr;
    ASSERT_EQ(art->GetItemObject(-1, &artObject), win::S_OK);
    IQelHandleProperties* handles = nullptr;
    ASSERT_EQ(artObject->QueryInterface(IID_IQelHandleProperties, reinterpret_cast<void**>(&handles)), win::S_OK);
    Sys objectName("WkspcObjectHandle"), projectName("WkspcProjectHandle"), other("Other"), text;
    Node* artNode = TheModel().Find(std::string_view("\\Workspace\\Art"));
    EXPECT_EQ(handles->GetHandleProperty(-1, 0, objectName, text.Out()), win::S_OK);
    EXPECT_EQ(text.Utf8(), std::to_string(artNode->Handle()));
    // Art is itself the project, so its object handle and its project handle are the same number.
    EXPECT_EQ(handles->GetHandleProperty(-1, 0, projectName, text.Out()), win::S_OK);
    EXPECT_EQ(text.Utf8(), std::to_string(artNode->Handle()));
    EXPECT_EQ(handles->GetHandleProperty(-1, 0, other, text.Out()), kNoSuchItem);
    void* service = nullptr;
    // A project's object does not offer this service; the next test gets it from the object of the
    // workspace.
    EXPECT_EQ(artObject->GetWorkspaceService(IID_IQelWorkspaceService, &service), win::E_NOINTERFACE);
    EXPECT_EQ(service, nullptr);

    // An item outlives the model it came from without finding a node of the next one.
    Load("project Art\n");
    // The new model has an Art again, but the item holds a handle and not a path, so it must fail
    // instead of answering for the new node.
    EXPECT_EQ(art->GetChildCount(0, &count), kNoSuchHandle);
    EXPECT_EQ(handles->GetHandleProperty(-1, 0, objectName, text.Out()), kNoSuchHandle);
    handles->Release();
    artObject->Release();
    art->Release();
}

// The service comes from the workspace's object, and the handles in the call choose the node the
// command runs on.
TEST_F(ComServiceTest, TheBatchReadByHandleRunsOnTheItemsNode) {
    IQelNamespaceItem* fileItem = Item("\\Workspace\\Art\\maps\\a.tga");
    IQelNamespaceItem* workspaceItem = Item("\\Workspace");
    ASSERT_TRUE(fileItem && workspaceItem);
    IQelItemObject* fileObject = nullptr;
    IQelItemObject* workspaceObject = nullptr;
    ASSERT_EQ(fileItem->GetItemObject(-1, &fileObject), win::S_OK);
    ASSERT_EQ(workspaceItem->GetItemObject(-1, &workspaceObject), win::S_OK);
    IQelWorkspaceService* service = nullptr;
    ASSERT_EQ(workspaceObject->GetWorkspaceService(IID_IQelWorkspaceService, reinterpret_cast<void**>(&service)),
              win::S_OK);

    Node* file = TheModel().Find(std::string_view("\\Workspace\\Art\\maps\\a.tga"));
    win::LONG project = file->Project()->Handle();
    // The slots carry property names in and their values out, each in its own place. An unknown
    // name does not fail the batch.
    win::BSTR params[3] = {NewSys(u"WkspcFlags"), NewSys(u"DbPath"), NewSys(u"Unknown")};
    // -5 shows that the 0 checked below was written by the call.
    win::LONG count = 3, flags = 0, result = -5;
    Sys op("GetProperties");
    EXPECT_EQ(service->RunCommandByHandle(project, file->Handle(), op, &flags, &result, 3, &count, params), win::S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ToUtf8(FromSys(params[0])), "8");
    EXPECT_EQ(ToUtf8(FromSys(params[1])), "Art\\maps\\a.tga");
    EXPECT_EQ(ToUtf8(FromSys(params[2])), "");
    // The project handle must fit the file's project; a wrong one is a bad argument, whereas an
    // item handle of 0 finds no node.
    EXPECT_EQ(service->RunCommandByHandle(project + 1000, file->Handle(), op, &flags, &result, 3, &count, params),
              kBadArgument);
    EXPECT_EQ(service->RunCommandByHandle(project, 0, op, &flags, &result, 3, &count, params), kNoSuchHandle);
    for (win::BSTR& p : params) win::SysFreeString(p);

    service->Release();
    workspaceObject->Release();
    fileObject->Release();
    workspaceItem->Release();
    fileItem->Release();
}

TEST_F(ComServiceTest, SelectionIconsImageListsFlushAndMenus) {
    Sys maps("\\workspace\\art\\maps"), scratch("\\Workspace\\Scratch"), first, next;
    EXPECT_EQ(ns->GetFirstSelected(0, first.Out()), kNoMore);
    EXPECT_EQ(ns->AddToSelection(0, maps), win::S_OK);
    EXPECT_EQ(ns->AddToSelection(0, scratch), win::S_OK);
    ASSERT_EQ(ns->GetFirstSelected(0, first.Out()), win::S_OK);
    // Added in lower case, it comes back as the tree spells it.
    EXPECT_EQ(first.Utf8(), "\\Workspace\\Art\\maps");
    // As with children, the next entry is found from the current one, here by its path.
    ASSERT_EQ(ns->GetNextSelected(0, maps, next.Out()), win::S_OK);
    EXPECT_EQ(next.Utf8(), "\\Workspace\\Scratch");
    EXPECT_EQ(ns->GetNextSelected(0, scratch, next.Out()), kNoMore);
    EXPECT_EQ(ns->RemoveFromSelection(0, maps), win::S_OK);
    // Removing what is no longer selected is an error, not a silent success.
    EXPECT_EQ(ns->RemoveFromSelection(0, maps), kNoSuchItem);
    EXPECT_EQ(ns->ClearSelection(0), win::S_OK);
    // Scratch was still selected, so this shows that the clear did something.
    EXPECT_TRUE(TheModel().Selection().empty());

    win::LONG a = 0, b = 0, c = 0, d = 0;
    Sys readme("\\Workspace\\Art\\readme.txt");
    EXPECT_EQ(ns->GetIcon(0, readme, &a, &b, &c, &d), win::S_OK);
    EXPECT_EQ((std::array<win::LONG, 4>{a, b, c, d}), (std::array<win::LONG, 4>{9, 8, 7, 6}));
    // One missing pointer among the four is enough to refuse the call.
    EXPECT_EQ(ns->GetIcon(0, readme, &a, nullptr, &c, &d), win::E_POINTER);

    // Runs one past each end of the valid kinds 1 to 3; even for the refused 0 and 4 the list must
    // equal what the model gives.
    for (win::LONG kind = 0; kind <= 4; ++kind) {
        HIMAGELIST list = nullptr;
        win::HRESULT hr = ns->GetImageList(0, kind, &list);
        EXPECT_EQ(hr, kind >= 1 && kind <= 3 ? win::S_OK : kBadArgument) << kind;
        EXPECT_EQ(list, static_cast<HIMAGELIST>(Model::ImageList(kind))) << kind;
    }

    Sys empty(std::string_view(""));
    // The fourth argument may be 1 or 2 and is refused at 3; files are accepted as well as
    // folders.
    EXPECT_EQ(ns->Flush(0, maps, 1, 1, empty), win::S_OK);
    EXPECT_EQ(ns->Flush(0, maps, 1, 2, empty), win::S_OK);
    EXPECT_EQ(ns->Flush(0, maps, 1, 3, empty), kBadArgument);
    EXPECT_EQ(ns->Flush(0, readme, 1, 1, empty), win::S_OK);

    // Any non-null address will do here. It is never used as a menu, it only shows that the call
    // overwrites the pointer, with null when it fails.
    IQelMenuItem* menu = reinterpret_cast<IQelMenuItem*>(&a);
    ASSERT_EQ(ns->GetMenu(0, maps, 1, &menu), win::S_OK);
    ASSERT_NE(menu, nullptr);
    win::LONG flags = -1;
    EXPECT_EQ(menu->GetFlags(&flags), win::S_OK);
    EXPECT_EQ(flags, qelcontract::menu::kSubMenu);
    menu->Release();
    Sys nope(std::string_view("\\Workspace\\Nope"));
    menu = reinterpret_cast<IQelMenuItem*>(&a);
    EXPECT_EQ(ns->GetMenu(0, nope, 1, &menu), kNoSuchPath);
    EXPECT_EQ(menu, nullptr);
}

TEST_F(ComServiceTest, InjectedResultsAnswerTheNextCallsAndAreLogged) {
    // Good for two calls on this path. The read of Scratch does not use one up, the next two reads
    // of Art fail in spite of their different spelling, and the fourth read succeeds.
    Controls().Inject("Namespace.GetProperty", kNoSuchHandle, 2, "\\Workspace\\Art\\");
    std::string value;
    EXPECT_EQ(Read("\\Workspace\\Scratch", "Name", value), win::S_OK);
    EXPECT_EQ(Read("\\WORKSPACE\\ART", "Name", value), kNoSuchHandle);
    EXPECT_EQ(value, "");
    EXPECT_EQ(Read("\\Workspace\\Art", "Name", value), kNoSuchHandle);
    EXPECT_EQ(Read("\\Workspace\\Art", "Name", value), win::S_OK);
    EXPECT_EQ(value, "Art");
    EXPECT_EQ(Controls().PendingInjections(), 0u);

    // Without a count it answers a single call.
    Controls().Inject("Namespace.ClearSelection", win::E_FAIL);
    EXPECT_EQ(ns->ClearSelection(0), win::E_FAIL);
    EXPECT_EQ(ns->ClearSelection(0), win::S_OK);

    // Injected answers are logged like real ones, with the injected result and the path as the
    // caller spelled it, so all four reads are there.
    std::vector<Call> reads = Controls().CallsOf("Namespace.GetProperty");
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[1].result, kNoSuchHandle);
    EXPECT_EQ(reads[1].args[1], "\\WORKSPACE\\ART");
    EXPECT_EQ(Controls().CountOf("Namespace.ClearSelection"), 2u);
}

TEST_F(ComServiceTest, ResponseObjectsKeepWhatTheyAreTold) {
    IQelResponseObject* response = nullptr;
    Sys name("QelResponseObject");
    ASSERT_EQ(registry->GetNamedObject(name, IID_IQelResponseObject, CLSID_QelResponseObject,
                                       reinterpret_cast<void**>(&response)),
              win::S_OK);
    // The question is answered by the code itself: S_FALSE means no and S_OK yes. Both count as
    // success, so a plain success check cannot tell them apart.
    EXPECT_EQ(response->WasCancelled(), win::S_FALSE);
    EXPECT_EQ(response->WasDisplayed(), win::S_FALSE);
    EXPECT_EQ(response->SetCancelled(win::TRUE), win::S_OK);
    EXPECT_EQ(response->SetDisplayed(win::TRUE), win::S_OK);
    EXPECT_EQ(response->WasCancelled(), win::S_OK);
    EXPECT_EQ(response->WasDisplayed(), win::S_OK);
    EXPECT_EQ(response->SetParentWindow(17), win::S_OK);
    Sys key("Answer"), value("42"), read, emptyKey(std::string_view(""));
    EXPECT_EQ(response->GetProperty(0, key, read.Out()), kNoSuchItem);
    EXPECT_EQ(response->SetProperty(0, key, value), win::S_OK);
    // Property names are matched in any case here too.
    Sys lower("answer");
    EXPECT_EQ(response->GetProperty(0, lower, read.Out()), win::S_OK);
    EXPECT_EQ(read.Utf8(), "42");
    EXPECT_EQ(response->SetProperty(0, emptyKey, value), kBadArgument);
    EXPECT_EQ(LastArgs("Response.SetParentWindow"), (std::vector<std::string>{"17"}));
    response->Release();
}

TEST_F(ComServiceTest, TheServerCanUnloadOnlyWhenNoObjectIsAlive) {
    EXPECT_EQ(DllCanUnloadNow(), win::S_FALSE);
    // Gives up the fixture's references early; as the pointers become null, TearDown does not
    // release them twice.
    ReleaseAll(objects);
    ReleaseAll(ns);
    ReleaseAll(registry);
    // Compared with zero and not with the baseline, so an object left over from elsewhere in the
    // process would show here.
    EXPECT_EQ(LiveObjects(), 0);
    EXPECT_EQ(DllCanUnloadNow(), win::S_OK);
}

} // namespace
} // namespace qelsvc::test
