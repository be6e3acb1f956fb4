// The namespace proxy against the reference service, reached through the
// registry, CoCreateInstance and the object registry.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelMessages.h"
#include "QelNamespaceProxy.h"
#include "QelProperty.h"
#include "ServiceTesting.h"
#include "StringFixture.h"
#include "qelplat/bstr.h"
#include "qelplat/ui.h"

namespace {

using qelsvc::CommandContext;
using qelsvc::kNoSuchItem;
using qelsvc::kNoSuchPath;
using qelsvc::LiveObjects;

// Tests inject this code and compare it with what the proxy returns, so a result the proxy
// replaced or rounded to a general error would show. Its top bit is set, so it counts as a
// failure; the cast is needed because the value does not fit a signed 32-bit HRESULT literal.
constexpr win::HRESULT kOdd = static_cast<win::HRESULT>(0x8004ABCDu);

constexpr const char* kTree = R"(
project Art LocalPath=C:\work\Art
  folder maps
    file a.tga WkspcFlags:4=8 Comment=first
    file b.tga
  file readme.txt @icon=9,8,7,6
diskfolder Scratch
)";

using qeltest::Utf8;

// Each test starts with a connected proxy, an empty call log and a scripted user interface.
// TearDown compares the live service objects and system strings with the counts from SetUp, so a
// test that keeps a reference or a string fails even when its own checks pass.
class ProxyTest : public qelsvc::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure in the base SetUp leaves that function but not this one, so it has to be
        // asked for before building on the service.
        if (HasFatalFailure()) return;
        SetGlobalCallerWindow(nullptr);
        ui.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
        previousUi = win::SetUserInterface(&ui);
        // Both counts are taken before the tree is loaded and the proxy connects. A connected
        // proxy therefore stands for baselineObjects + 1, and a fully released one for
        // baselineObjects.
        baselineObjects = LiveObjects();
        baselineStrings = win::testing::LiveSysStrings();
        Load(kTree);
        proxy = std::make_unique<CQelNamespaceProxy>();
        ASSERT_EQ(proxy->Connect(), win::S_OK);
        ASSERT_TRUE(proxy->IsConnected());
        // Connecting has already made calls to the service. Clearing the log lets tests expect
        // zero registry calls, or an empty log, without subtracting those of the set-up.
        Controls().ClearLog();
    }
    void TearDown() override {
        // The proxy has to go before the counts are compared, because its connection is itself a
        // live service object.
        proxy.reset();
        EXPECT_EQ(LiveObjects(), baselineObjects) << "service objects still held";
        EXPECT_EQ(win::testing::LiveSysStrings(), baselineStrings) << "system strings still allocated";
        // A dialog that a test announced with Expect but that did not appear is still pending here
        // and fails the test.
        EXPECT_EQ(ui.PendingExpectations(), 0u);
        win::SetUserInterface(previousUi);
        SetGlobalCallerWindow(nullptr);
        ServiceTest::TearDown();
    }

    std::vector<std::string> Args(const char* op) { return LastArgs(op); }

    win::ScriptedUserInterface ui;
    win::IUserInterface* previousUi = nullptr;
    long baselineObjects = 0;
    long baselineStrings = 0;
    std::unique_ptr<CQelNamespaceProxy> proxy;
};

// --- connecting ---------------------------------------------------------------------

TEST_F(ProxyTest, ConnectAsksTheObjectRegistryForTheNamespace) {
    // A second proxy is used so that the fixture's own connection stays up and stays part of the
    // object count.
    CQelNamespaceProxy second;
    ASSERT_EQ(second.Connect(), win::S_OK);
    EXPECT_EQ(Args("Registry.GetNamedObject"), (std::vector<std::string>{"QelNamespace"}));
    // Connecting again first lets go of what is held.
    long held = LiveObjects();
    ASSERT_EQ(second.Connect(), win::S_OK);
    // Had the second Connect kept the old references, the count would have grown; equal counts
    // show the old connection was given up for the new one.
    EXPECT_EQ(LiveObjects(), held);
    EXPECT_EQ(second.Disconnect(), win::S_OK);
    EXPECT_FALSE(second.IsConnected());
    // With nothing held, Disconnect reports E_FAIL, so callers can't treat its result as harmless
    // after a successful earlier call.
    EXPECT_EQ(second.Disconnect(), win::E_FAIL);
}

TEST_F(ProxyTest, AnUnregisteredServiceCannotBeConnected) {
    // The missing registration is reported as E_POINTER and without a dialog, unlike a refusal by
    // the object registry, which shows a message. The test puts the registration back itself at
    // its end.
    ASSERT_EQ(qelsvc::SetInstalled(false), win::S_OK);
    CQelNamespaceProxy second;
    EXPECT_EQ(second.Connect(), win::E_POINTER);
    EXPECT_FALSE(second.IsConnected());
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_FALSE(IsServiceInstalled());
    ASSERT_EQ(qelsvc::SetInstalled(true), win::S_OK);
    EXPECT_TRUE(IsServiceInstalled());
}

TEST_F(ProxyTest, ARefusedNamespaceShowsMessage973AndHoldsNothing) {
    // The failure is injected for one registry request, and just for the name QelNamespace. Expect
    // then scripts the dialog that must follow: the button to answer with, the whole text and the
    // title.
    Controls().Inject("Registry.GetNamedObject", kOdd, 1, "QelNamespace");
    ui.Expect(win::IDOK, "Cannot get access to the namespace.\nError was: " + Utf8(QelErrorTextLocalized(kOdd)) + ".",
              "QEL korvane");
    EXPECT_EQ(proxy->Connect(), kOdd);
    EXPECT_FALSE(proxy->IsConnected());
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].type, win::MB_OK);
    // The proxy was connected when the test began, at baseline + 1. Being back at the baseline
    // shows that Connect gives up the old connection before it asks for a new one, so a failed
    // reconnect leaves the proxy with none.
    EXPECT_EQ(LiveObjects(), baselineObjects);
}

TEST_F(ProxyTest, ASuccessWithoutANamespaceIsNoConnection) {
    // S_FALSE passes a test for success although no object comes with it. Connect must check the
    // pointer too, and reports E_POINTER both as its result and in the message.
    Controls().Inject("Registry.GetNamedObject", win::S_FALSE, 1, "QelNamespace");
    ui.Expect(win::IDOK,
              "Cannot get access to the namespace.\nError was: " + Utf8(QelErrorTextLocalized(win::E_POINTER)) + ".",
              "QEL korvane");
    EXPECT_EQ(proxy->Connect(), win::E_POINTER);
    EXPECT_FALSE(proxy->IsConnected());
    EXPECT_EQ(LiveObjects(), baselineObjects);
}

TEST_F(ProxyTest, ARefusedSecondInterfaceReleasesTheFirst) {
    // Connecting needs two interfaces. Here the request for the second is refused once the first
    // is held, so the proxy has to undo the first step; both getters return null and the object
    // count drops to the baseline. This failure shows no dialog.
    Controls().Inject("QueryInterface", win::E_NOINTERFACE, 1, kQelNamespaceObjectsInterfaceText);
    EXPECT_EQ(proxy->Connect(), win::E_NOINTERFACE);
    EXPECT_EQ(proxy->GetNamespaceInterface(), nullptr);
    EXPECT_EQ(proxy->GetNamespaceObjectsInterface(), nullptr);
    EXPECT_EQ(LiveObjects(), baselineObjects);
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(ProxyTest, TextsThatCannotBeAllocatedEndTheConnectionAttempt) {
    // Each case lets `skip` string allocations succeed and fails the next one. Skips 0 to 5 fall
    // on the identifier texts and 6 on the object's name. Adding or removing a text that Connect
    // allocates shifts these numbers.
    struct AllocationCase {
        int skip; // system strings allocated before the one that fails
        bool message;
    };
    const AllocationCase cases[] = {
        {0, false}, // the first identifier text
        {5, false}, // the last identifier text
        {6, true},  // the name of the namespace object
    };
    for (const AllocationCase& c : cases) {
        if (c.message) {
            ui.Expect(win::IDOK, "Cannot get access to the namespace.\nError was: " +
                                     Utf8(QelErrorTextLocalized(win::E_OUTOFMEMORY)) + ".");
        }
        win::testing::FailSysAllocations(1, c.skip);
        win::HRESULT hr = proxy->Connect();
        // The failure is switched off before the checks, so that one which was not used up can't
        // hit a later allocation.
        win::testing::FailSysAllocations(0);
        EXPECT_EQ(hr, win::E_OUTOFMEMORY) << c.skip;
        EXPECT_FALSE(proxy->IsConnected()) << c.skip;
        EXPECT_EQ(LiveObjects(), baselineObjects) << c.skip;
        // Even the last case stops before the registry is called, because the name must exist as a
        // system string before it can be passed.
        EXPECT_EQ(Controls().CountOf("Registry.GetNamedObject"), 0u) << c.skip;
    }
    EXPECT_EQ(ui.Shown().size(), 1u);
}

TEST_F(ProxyTest, ConnectingWithOnlyTheFirstInterfaceHeldFailsInTheDisconnect) {
    IQelNamespace* ns = proxy->GetNamespaceInterface();
    // This extra reference keeps the namespace alive through the proxy's Disconnect. Attach then
    // hands it to `half`, which is why the test has no Release of its own and the object count
    // still ends at the baseline.
    ns->AddRef();
    EXPECT_EQ(proxy->Disconnect(), win::S_OK);
    CQelNamespaceProxy half;
    half.Attach(ns, nullptr);
    // Connect starts by disconnecting what is held. With one of the two interfaces missing, that
    // step returns E_FAIL and Connect stops there, having released the one it had and without
    // asking the registry.
    EXPECT_EQ(half.Connect(), win::E_FAIL);
    EXPECT_FALSE(half.IsConnected());
    EXPECT_EQ(half.GetNamespaceInterface(), nullptr);
    EXPECT_EQ(Controls().CountOf("Registry.GetNamedObject"), 0u);
    EXPECT_EQ(LiveObjects(), baselineObjects);
}

TEST_F(ProxyTest, DisconnectWithOneInterfaceFailsButReleasesIt) {
    IQelNamespace* ns = proxy->GetNamespaceInterface();
    ns->AddRef();
    EXPECT_EQ(proxy->Disconnect(), win::S_OK);
    // The one object above the baseline is the namespace, kept alive by the reference added before
    // the Disconnect.
    ASSERT_EQ(LiveObjects(), baselineObjects + 1);
    CQelNamespaceProxy half;
    half.Attach(ns, nullptr);
    // E_FAIL here doesn't mean that nothing happened: the single interface is released all the
    // same, as the null getter and the object count show.
    EXPECT_EQ(half.Disconnect(), win::E_FAIL);
    EXPECT_EQ(half.GetNamespaceInterface(), nullptr);
    EXPECT_EQ(LiveObjects(), baselineObjects);
}

// --- without a connection ------------------------------------------------------------

TEST_F(ProxyTest, WithoutInterfacesEveryOperationFailsWithoutCallingTheService) {
    CQelNamespaceProxy none;
    CQelString path("\\Workspace\\Art"), name, text("x");
    CQelProperty property(CQelString("Name"), 0L);
    long count = 0, a = 0, b = 0, c = 0, d = 0, flags = 0;
    IQelNamespaceItem* item = nullptr;
    IQelMenuItem* menu = nullptr;
    HIMAGELIST list = nullptr;
    // The calls are wrapped as functions so that one loop can run them all and name a failing one
    // by its index. They capture by reference, so what they write, such as `count`, can be checked
    // after the loop.
    const std::function<win::HRESULT()> operations[] = {
        [&] { return none.GetProperty(property, path); },
        [&] { return none.GetPropertyValue(path, text, name, &flags); },
        [&] { return none.SetProperty(property, path); },
        [&] { return none.SetPropertyValue(path, text, text, &flags); },
        [&] { return none.GetObject(path, &item); },
        [&] { return none.GetChildCountOf(path, count); },
        [&] { return none.GetFirstChildName(path, name); },
        [&] { return none.GetNextChildName(path, text, name); },
        [&] { return none.RunCommand(0, path, text, 0, nullptr, 0, &count, nullptr); },
        [&] { return none.Flush(path, 1, 1, CQelString("")); },
        [&] { return none.GetMenu(path, &menu); },
        [&] { return none.AddToSelection(path); },
        [&] { return none.RemoveFromSelection(path); },
        [&] { return none.ClearSelection(); },
        [&] { return none.GetFirstSelected(name); },
        [&] { return none.GetNextSelected(path, name); },
        [&] { return none.GetImageList(0, 1, &list); },
        [&] { return none.GetIcon(0, path, a, b, c, d); },
        [&] { return none.GetPropertiesByHandle(-1, path, text, &flags, 0, &count, nullptr); },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) EXPECT_EQ(operations[i](), win::E_FAIL) << i;
    EXPECT_EQ(count, -1); // GetChildCountOf sets it before it asks
    EXPECT_FALSE(none.Exists(path));
    EXPECT_EQ(Utf8(none.GetNamespaceTypeOf(path)), "");
    // Without a connection the version can't be read, and an unreadable version counts as old.
    EXPECT_TRUE(none.IsOldNamespace());
    EXPECT_TRUE(Controls().Calls().empty());
}

// --- every operation passes the service's result on ------------------------------------

TEST_F(ProxyTest, EachOperationReachesTheServiceAndReturnsItsResultUnchanged) {
    CQelString path("\\Workspace\\Art"), name, text("x");
    CQelProperty property(CQelString("Comment"), 0L);
    // `children` is separate from `count` because RunCommand and GetPropertiesByHandle take
    // `count` as their number of parameters, which must stay 0 here, while a failed
    // GetChildCountOf sets its output to -1.
    long count = 0, children = 0, a = 0, b = 0, c = 0, d = 0, flags = 0;
    IQelNamespaceItem* item = nullptr;
    IQelMenuItem* menu = nullptr;
    HIMAGELIST list = nullptr;
    // `op` names the service call that is made to fail and `call` the proxy method that must reach
    // it. Methods that take several service calls appear once per step: GetChildCountOf three
    // times and GetPropertiesByHandle four times, so a failure at each of these steps is seen to
    // come back unchanged.
    struct OperationCase {
        const char* op;
        std::function<win::HRESULT()> call;
    };
    const OperationCase cases[] = {
        {"Namespace.GetProperty", [&] { return proxy->GetPropertyValue(path, text, name, &flags); }},
        {"Namespace.SetProperty", [&] { return proxy->SetProperty(property, path); }},
        {"Namespace.SetProperty", [&] { return proxy->SetPropertyValue(path, text, text, &flags); }},
        {"Objects.GetObject", [&] { return proxy->GetObject(path, &item); }},
        {"Objects.GetObject", [&] { return proxy->GetChildCountOf(path, children); }},
        {"Item.GetAuxiliaryObject", [&] { return proxy->GetChildCountOf(path, children); }},
        {"Item.GetChildCount", [&] { return proxy->GetChildCountOf(path, children); }},
        {"Namespace.GetFirstChild", [&] { return proxy->GetFirstChildName(path, name); }},
        {"Namespace.GetNextChild", [&] { return proxy->GetNextChildName(path, text, name); }},
        {"Namespace.RunCommand", [&] { return proxy->RunCommand(0, path, text, 0, nullptr, 0, &count, nullptr); }},
        {"Namespace.Flush", [&] { return proxy->Flush(path, 1, 2, CQelString("")); }},
        {"Namespace.GetMenu", [&] { return proxy->GetMenu(path, &menu); }},
        {"Namespace.AddToSelection", [&] { return proxy->AddToSelection(path); }},
        {"Namespace.RemoveFromSelection", [&] { return proxy->RemoveFromSelection(path); }},
        {"Namespace.ClearSelection", [&] { return proxy->ClearSelection(); }},
        {"Namespace.GetFirstSelected", [&] { return proxy->GetFirstSelected(name); }},
        {"Namespace.GetNextSelected", [&] { return proxy->GetNextSelected(path, name); }},
        {"Namespace.GetImageList", [&] { return proxy->GetImageList(0, 1, &list); }},
        {"Namespace.GetIcon", [&] { return proxy->GetIcon(0, path, a, b, c, d); }},
        {"Objects.GetObject", [&] { return proxy->GetPropertiesByHandle(-1, path, text, &flags, 0, &count, nullptr); }},
        {"Item.GetItemObject",
         [&] { return proxy->GetPropertiesByHandle(-1, path, text, &flags, 0, &count, nullptr); }},
        {"ItemObject.GetWorkspaceService",
         [&] { return proxy->GetPropertiesByHandle(-1, path, text, &flags, 0, &count, nullptr); }},
        {"WorkspaceService.RunCommandByHandle",
         [&] { return proxy->GetPropertiesByHandle(-1, path, text, &flags, 0, &count, nullptr); }},
    };
    for (const OperationCase& c : cases) {
        // An emptied log makes sure that the calls found below belong to this case, since several
        // cases share the same `op`.
        Controls().ClearLog();
        Controls().Inject(c.op, kOdd);
        EXPECT_EQ(c.call(), kOdd) << c.op;
        EXPECT_EQ(Controls().PendingInjections(), 0u) << c.op << " was not reached";
        ASSERT_FALSE(Controls().CallsOf(c.op).empty()) << c.op;
        EXPECT_EQ(Controls().CallsOf(c.op).back().result, kOdd) << c.op;
        // An injection that was not reached would otherwise strike in the next case and blame the
        // wrong operation.
        Controls().ClearInjections();
    }
    EXPECT_EQ(children, -1); // the failed child counts left it unset
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(menu, nullptr);
}

// --- properties ----------------------------------------------------------------------

TEST_F(ProxyTest, GetPropertyReadsValueAndFlagsAndTurnsFailuresIntoAnEmptyValue) {
    struct ReadCase {
        const char* path;
        const char* name;
        const char* value;
        long flags;
    };
    // The table keeps a pointer into this string, so it has to be a named variable that lives as
    // long as `cases`.
    const std::string maps = qelsvc::test::WorkingPathOf("Art/maps");
    const ReadCase cases[] = {
        {"\\Workspace\\Art\\maps\\a.tga", "WkspcFlags", "8", 4},
        {"\\Workspace\\Art\\maps\\a.tga", "Comment", "first", 0},
        {"\\Workspace\\Art\\maps\\a.tga", "NoSuchProperty", "", 0},
        {"\\Workspace\\Nowhere", "Name", "", 0},
        {"\\Workspace\\Art\\maps", "LocalPath", maps.c_str(), 0},
    };
    for (const ReadCase& c : cases) {
        // The property starts with the value "stale" so that a failed read which left it alone
        // would be noticed. GetProperty returns S_OK even for a missing property or path; the
        // caller sees the failure just as an empty value with flags 0.
        CQelProperty property(CQelString(c.name), CQelString("stale"), 0L);
        EXPECT_EQ(proxy->GetProperty(property, CQelString(c.path)), win::S_OK) << c.name;
        EXPECT_EQ(Utf8(property.GetString()), c.value) << c.path << " " << c.name;
        EXPECT_EQ(property.GetFlags(), c.flags) << c.path << " " << c.name;
    }
    // The caller window goes with it, and the property's flags go in.
    SetGlobalCallerWindow(win::HwndFromValue(0x5150));
    // Numbers are logged in decimal: the window 0x5150 arrives as "20816" in argument 0 and the
    // flags 0x30 as "48" in argument 5.
    CQelProperty flagged(CQelString("Comment"), 0x30L);
    (void)proxy->GetProperty(flagged, CQelString("\\Workspace\\Art\\maps\\a.tga"));
    std::vector<std::string> args = Args("Namespace.GetProperty");
    // The count is asserted first because the lines after it index into the list.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], std::to_string(0x5150));
    EXPECT_EQ(args[2], "Comment");
    EXPECT_EQ(args[5], std::to_string(0x30));
}

TEST_F(ProxyTest, ValueReadsAndWritesUseNoDialogWindowAndPassFlagsBothWays) {
    CQelString path("\\Workspace\\Art"), value("stale");
    long flags = 0;
    EXPECT_EQ(proxy->SetPropertyValue(path, CQelString("Owner"), CQelString("me"), &flags), win::S_OK);
    // Argument 0 is the window. The two value methods send -1 there, where GetProperty above sends
    // the caller window.
    EXPECT_EQ(Args("Namespace.SetProperty")[0], "-1");
    // Flags go in and come out through the same variable: the service is handed 7, and the read
    // replaces it with the 0 stored by the write above. The name is found although it is written
    // "owner" here and "Owner" there.
    flags = 7;
    EXPECT_EQ(proxy->GetPropertyValue(path, CQelString("owner"), value, &flags), win::S_OK);
    EXPECT_EQ(Utf8(value), "me");
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Args("Namespace.GetProperty")[0], "-1");
    EXPECT_EQ(Args("Namespace.GetProperty")[5], "7");
    // Unlike GetProperty, this method returns the failure to the caller. It also accepts a null
    // flags pointer.
    EXPECT_EQ(proxy->GetPropertyValue(path, CQelString("Missing"), value, nullptr), kNoSuchItem);

    CQelProperty property(CQelString("Comment"), CQelString("via property"), 9L);
    EXPECT_EQ(proxy->SetProperty(property, path), win::S_OK);
    // The value is looked up in the service's model rather than read through the proxy, so a
    // mistake made alike in writing and reading could not hide.
    const qelsvc::Property* stored = TheModel().Find(std::string_view("\\Workspace\\Art"))->FindStored(u"Comment");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(qelsvc::ToUtf8(stored->value), "via property");
    EXPECT_EQ(stored->flags, 9);
    EXPECT_EQ(Args("Namespace.SetProperty")[4], ""); // the empty extra text
    EXPECT_EQ(proxy->SetProperty(CQelProperty(CQelString("Name"), CQelString("x"), 0L), path),
              qelsvc::kReadOnlyProperty);
}

TEST_F(ProxyTest, TypeAndStringPropertiesAreEmptyWhenTheReadFails) {
    EXPECT_EQ(Utf8(proxy->GetNamespaceTypeOf(CQelString("\\Workspace\\Art\\readme.txt"))),
              "\\Workspace\\DbItem\\FileFolder\\File\\Asset\\");
    EXPECT_EQ(Utf8(proxy->GetNamespaceTypeOf(CQelString("\\Workspace\\Nowhere"))), "");
    EXPECT_EQ(Utf8(proxy->GetStringPropertyOf(CQelString("DbPath"), CQelString("\\Workspace\\Art\\maps"))),
              "Art\\maps");
    EXPECT_EQ(Utf8(proxy->GetStringPropertyOf(CQelString("Missing"), CQelString("\\Workspace\\Art"))), "");
}

TEST_F(ProxyTest, IsOldNamespaceComparesTheVersionWith36) {
    struct VersionCase {
        const char* major;
        const char* minor;
        bool old;
    };
    // The parts are compared as numbers, major first: 3.10 is not old because 10 exceeds 6, though
    // as text "10" sorts before "6". In 2.9 the major decides and the minor doesn't matter. Empty
    // or non-numeric majors count as old, as in "x" with minor 7.
    const VersionCase cases[] = {
        {"3", "5", true},   {"2", "9", true}, {"3", "6", false}, {"4", "0", false},
        {"3", "10", false}, {"", "", true},   {"x", "7", true},
    };
    qelsvc::Node& root = TheModel().Root();
    for (const VersionCase& c : cases) {
        root.Set("NamespaceVersionMajor", c.major).Set("NamespaceVersionMinor", c.minor);
        EXPECT_EQ(proxy->IsOldNamespace(), c.old) << c.major << "." << c.minor;
    }
    root.Set("NamespaceVersionMajor", "4");
    EXPECT_EQ(Args("Namespace.GetProperty")[1], "");
    // Versions that cannot be read count as old.
    const char* failing[] = {"NamespaceVersionMajor", "NamespaceVersionMinor"};
    for (const char* name : failing) {
        // Both parts are set again in every round because the previous round removed one of them.
        // 4.0 would not be old, so a true result can come only from the missing part.
        root.Set("NamespaceVersionMajor", "4").Set("NamespaceVersionMinor", "0");
        root.RemoveProperty(qelsvc::FromUtf8(name));
        EXPECT_TRUE(proxy->IsOldNamespace()) << name;
    }
    root.Set("NamespaceVersionMajor", "4").Set("NamespaceVersionMinor", "0");
    // One failed read of the root, whose path is the empty text, is enough to make a 4.0 namespace
    // count as old.
    Controls().Inject("Namespace.GetProperty", kOdd, 1, "");
    EXPECT_TRUE(proxy->IsOldNamespace());
}

// --- items and children ------------------------------------------------------------------

TEST_F(ProxyTest, ExistsAndChildCountsComeFromTheItems) {
    // Paths are matched without regard to case, and a trailing backslash is accepted.
    EXPECT_TRUE(proxy->Exists(CQelString("\\Workspace\\art\\MAPS\\")));
    EXPECT_FALSE(proxy->Exists(CQelString("\\Workspace\\Nowhere")));
    long count = 0;
    EXPECT_EQ(proxy->GetChildCountOf(CQelString("\\Workspace\\Art"), count), win::S_OK);
    EXPECT_EQ(count, 3) << "two items and the user administration \"System\"";
    EXPECT_EQ(proxy->GetChildCountOf(CQelString("\\Workspace\\Scratch"), count), win::S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(proxy->GetChildCountOf(CQelString("\\Workspace\\Nowhere"), count), kNoSuchPath);
    EXPECT_EQ(count, -1);
    // The auxiliary object is fetched and released before the count.
    EXPECT_EQ(Controls().CountOf("Item.GetAuxiliaryObject"), 2u);
    EXPECT_EQ(proxy->GetObject(CQelString("\\Workspace"), nullptr), win::E_INVALIDARG);
}

TEST_F(ProxyTest, ChildrenAreWalkedByName) {
    CQelString parent("\\Workspace\\Art\\maps\\"), name("stale");
    std::vector<std::string> names;
    win::HRESULT hr = proxy->GetFirstChildName(parent, name);
    while (hr == win::S_OK) {
        names.push_back(Utf8(name));
        // `name` is both the child to continue from and the place for the answer, so the proxy has
        // to finish with the input before it writes the output. At the end the method returns
        // kNoMore and empties the name, which also ends the loop.
        hr = proxy->GetNextChildName(parent, name, name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.tga", "b.tga"}));
    EXPECT_EQ(hr, qelsvc::kNoMore);
    EXPECT_TRUE(name.IsEmpty());
    CQelString leaf("stale");
    EXPECT_EQ(proxy->GetFirstChildName(CQelString("\\Workspace\\Scratch\\"), leaf), qelsvc::kNoMore);
    EXPECT_TRUE(leaf.IsEmpty());
}

// --- commands --------------------------------------------------------------------------

TEST_F(ProxyTest, RunCommandHandsOverEverythingAndReadsBackTheParameters) {
    bool sawResponse = false;
    std::string sawParam;
    // The handler captures the test's locals by reference, so they show what reached the service.
    // Its S_FALSE lets the test see that a success other than S_OK comes back unchanged.
    TheService().GetCommands().Register("Stamp", [&](CommandContext& context) {
        sawResponse = context.response != nullptr;
        sawParam = qelsvc::ToUtf8(context.Param(1));
        context.SetParam(2, u"stamped");
        return win::S_FALSE;
    });
    CQelResponseObjectProxy response;
    ASSERT_EQ(response.Create(), win::S_OK);
    ASSERT_NE(response.GetObject(), nullptr);

    // The array has room for three strings but `count` says that two are in use. The handler
    // writes index 2, so `count` comes back as 3. The log shows both inputs at its end: capacity
    // "3", then count "2".
    win::BSTR params[3] = {nullptr, win::SysAllocString(CQelString("in")), nullptr};
    long count = 2;
    EXPECT_EQ(
        proxy->RunCommand(-1, CQelString("\\Workspace\\Art"), CQelString("Stamp"), 5, &response, 3, &count, params),
        win::S_FALSE);
    EXPECT_TRUE(sawResponse);
    EXPECT_EQ(sawParam, "in");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Utf8(CQelString(params[2])), "stamped");
    EXPECT_EQ(Args("Namespace.RunCommand"),
              (std::vector<std::string>{"-1", "\\Workspace\\Art", "Stamp", "5", "object", "3", "2"}));
    // The strings, including the one the command put in, belong to the caller. Any left over would
    // be found by the string count in TearDown.
    for (win::BSTR& p : params) win::SysFreeString(p);

    count = 0;
    // The handler still sets parameter 2 although no array is passed, and its result still comes
    // back. `sawResponse` turning false shows that a null response reaches the command as null.
    EXPECT_EQ(proxy->RunCommand(0, CQelString("\\Workspace"), CQelString("Stamp"), 0, nullptr, 0, &count, nullptr),
              win::S_FALSE);
    EXPECT_FALSE(sawResponse);
    EXPECT_EQ(proxy->RunCommand(0, CQelString("\\Workspace"), CQelString("Unknown"), 0, nullptr, 0, &count, nullptr),
              qelsvc::kUnknownCommand);
}

TEST_F(ProxyTest, TheBatchReadByHandleAnswersEveryName) {
    // The array is used both ways: names go in and each is replaced by its value. An unknown name
    // becomes an empty text and doesn't fail the batch.
    win::BSTR params[3] = {win::SysAllocString(CQelString("Comment")), win::SysAllocString(CQelString("DbPath")),
                           win::SysAllocString(CQelString("Unknown"))};
    long count = 3, flags = 0;
    EXPECT_EQ(proxy->GetPropertiesByHandle(-1, CQelString("\\Workspace\\Art\\maps\\a.tga"), CQelString("GetProperties"),
                                           &flags, 3, &count, params),
              win::S_OK);
    EXPECT_EQ(Utf8(CQelString(params[0])), "first");
    EXPECT_EQ(Utf8(CQelString(params[1])), "Art\\maps\\a.tga");
    EXPECT_EQ(Utf8(CQelString(params[2])), "");
    for (win::BSTR& p : params) win::SysFreeString(p);

    // Items outside every project have no project handle (0).
    count = 0;
    EXPECT_EQ(proxy->GetPropertiesByHandle(-1, CQelString("\\Workspace\\Scratch"), CQelString("GetProperties"), &flags,
                                           0, &count, nullptr),
              win::S_OK);
}

TEST_F(ProxyTest, TheBatchReadByHandleFailsAtEachStepAsItShould) {
    struct StepCase {
        const char* op;
        const char* path;
        win::HRESULT injected;
        win::HRESULT expected;
    };
    // The first three steps pass the injected code on. A refused interface becomes E_POINTER
    // instead, and for the project handle anything but S_OK becomes E_FAIL, even the success code
    // S_FALSE.
    const StepCase cases[] = {
        {"Objects.GetObject", "\\Workspace", kOdd, kOdd},
        {"Item.GetItemObject", "\\Workspace", kOdd, kOdd},
        {"ItemObject.GetWorkspaceService", "", kOdd, kOdd},
        {"QueryInterface", "{FF136C7D-2203-11D2-82C7-00C06C005AC0}", win::E_NOINTERFACE, win::E_POINTER},
        {"ItemObject.GetHandleProperty", "", kOdd, win::E_FAIL},
        {"ItemObject.GetHandleProperty", "", win::S_FALSE, win::E_FAIL},
    };
    for (const StepCase& c : cases) {
        Controls().ClearInjections();
        Controls().Inject(c.op, c.injected, 1, c.path);
        long count = 0, flags = 0;
        EXPECT_EQ(proxy->GetPropertiesByHandle(-1, CQelString("\\Workspace\\Art"), CQelString("GetProperties"), &flags,
                                               0, &count, nullptr),
                  c.expected)
            << c.op;
        EXPECT_EQ(Controls().PendingInjections(), 0u) << c.op;
        // Each step that succeeded before the failure took a reference; the count shows that they
        // were all given back.
        EXPECT_EQ(LiveObjects(), baselineObjects + 1) << c.op << ": only the proxy's namespace object";
    }
    // The null flags, count and array don't matter here, since the lookup of the item fails first.
    EXPECT_EQ(proxy->GetPropertiesByHandle(-1, CQelString("\\Workspace\\Nowhere"), CQelString("GetProperties"), nullptr,
                                           0, nullptr, nullptr),
              kNoSuchPath);
}

// --- the rest of the namespace --------------------------------------------------------

TEST_F(ProxyTest, SelectionFlushMenusIconsAndImageLists) {
    EXPECT_EQ(proxy->AddToSelection(CQelString("\\Workspace\\Art")), win::S_OK);
    EXPECT_EQ(proxy->AddToSelection(CQelString("\\Workspace\\Scratch")), win::S_OK);
    CQelString selected;
    ASSERT_EQ(proxy->GetFirstSelected(selected), win::S_OK);
    EXPECT_EQ(Utf8(selected), "\\Workspace\\Art");
    // The same variable again serves as the item to continue from and as the output, as in the
    // child walk.
    ASSERT_EQ(proxy->GetNextSelected(selected, selected), win::S_OK);
    EXPECT_EQ(Utf8(selected), "\\Workspace\\Scratch");
    EXPECT_EQ(proxy->GetNextSelected(selected, selected), qelsvc::kNoMore);
    EXPECT_EQ(proxy->RemoveFromSelection(CQelString("\\Workspace\\Art")), win::S_OK);
    EXPECT_EQ(proxy->RemoveFromSelection(CQelString("\\Workspace\\Art")), kNoSuchItem);
    EXPECT_EQ(proxy->ClearSelection(), win::S_OK);

    EXPECT_EQ(proxy->Flush(CQelString("\\Workspace\\Art"), 1, 2, CQelString("")), win::S_OK);
    EXPECT_EQ(Args("Namespace.Flush"), (std::vector<std::string>{"0", "\\Workspace\\Art", "1", "2", ""}));

    IQelMenuItem* menu = nullptr;
    EXPECT_EQ(proxy->GetMenu(CQelString("\\Workspace\\Art"), &menu), win::S_OK);
    ASSERT_NE(menu, nullptr);
    // The menu comes with a reference that the caller must release, or TearDown would find a live
    // object.
    menu->Release();
    EXPECT_EQ(Args("Namespace.GetMenu")[2], "1");
    EXPECT_EQ(proxy->GetMenu(CQelString("\\Workspace\\Nope"), &menu), qelsvc::kNoSuchPath);
    // `menu` still held the released pointer before the failed call, so null here shows that
    // GetMenu clears its output on failure.
    EXPECT_EQ(menu, nullptr);

    long a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(proxy->GetIcon(-1, CQelString("\\Workspace\\Art\\readme.txt"), a, b, c, d), win::S_OK);
    EXPECT_EQ((std::vector<long>{a, b, c, d}), (std::vector<long>{9, 8, 7, 6}));

    HIMAGELIST list = nullptr;
    EXPECT_EQ(proxy->GetImageList(0, 2, &list), win::S_OK);
    EXPECT_EQ(list, static_cast<HIMAGELIST>(qelsvc::Model::ImageList(2)));
    EXPECT_EQ(proxy->GetImageList(0, 7, &list), qelsvc::kBadArgument);
}

// --- the caller window ------------------------------------------------------------------

TEST_F(ProxyTest, TheCallerWindowIsTheStoredOneOrTheForegroundsTopLevelWindow) {
    win::HWND top = win::HwndFromValue(0x100), middle = win::HwndFromValue(0x200), leaf = win::HwndFromValue(0x300);
    EXPECT_EQ(GetCallerWindow(), nullptr);
    // The chain runs from leaf 0x300 to middle 0x200 to top 0x100. With no stored window,
    // GetCallerWindow starts at the foreground window and climbs to the one without a parent; a
    // stored window is returned as it is.
    ui.SetParent(middle, top);
    ui.SetParent(leaf, middle);
    ui.SetForegroundWindow(leaf);
    EXPECT_EQ(GetCallerWindow(), top);
    (void)proxy->ClearSelection();
    EXPECT_EQ(Args("Namespace.ClearSelection"), (std::vector<std::string>{std::to_string(0x100)}));
    SetGlobalCallerWindow(win::HwndFromValue(0x42));
    EXPECT_EQ(GetCallerWindow(), win::HwndFromValue(0x42));
    // A parent chain that loops ends all the same.
    SetGlobalCallerWindow(nullptr);
    ui.SetParent(top, leaf);
    win::HWND found = GetCallerWindow();
    // In a loop no window is the top one, so any of the three is accepted. What counts is that the
    // call returns.
    EXPECT_TRUE(found == top || found == middle || found == leaf);
}

// --- response objects ---------------------------------------------------------------------

TEST_F(ProxyTest, ResponseObjectsAreCreatedThroughTheRegistryAndForwardEveryCall) {
    CQelResponseObjectProxy response;
    // Before Create there is no object to forward to, and the calls answer E_FAIL. Afterwards the
    // questions answer S_OK for yes and S_FALSE for no, so a plain success test can't tell the two
    // apart.
    EXPECT_EQ(response.WasCancelled(), win::E_FAIL);
    EXPECT_EQ(response.Release(), win::E_FAIL);
    ASSERT_EQ(response.Create(), win::S_OK);
    EXPECT_EQ(Args("Registry.GetNamedObject"), (std::vector<std::string>{"QelResponseObject"}));
    EXPECT_EQ(response.WasCancelled(), win::S_FALSE);
    EXPECT_EQ(response.SetCancelled(true), win::S_OK);
    EXPECT_EQ(response.WasCancelled(), win::S_OK);
    EXPECT_EQ(response.WasDisplayed(), win::S_FALSE);
    EXPECT_EQ(response.SetDisplayed(true), win::S_OK);
    EXPECT_EQ(response.WasDisplayed(), win::S_OK);
    EXPECT_EQ(response.SetParentWindow(0x77), win::S_OK);
    EXPECT_EQ(Args("Response.SetParentWindow"), (std::vector<std::string>{std::to_string(0x77)}));
    CQelString value("stale");
    EXPECT_EQ(response.GetProperty(CQelString("Answer"), value), kNoSuchItem);
    EXPECT_EQ(response.SetProperty(CQelString("Answer"), CQelString("42")), win::S_OK);
    EXPECT_EQ(response.GetProperty(CQelString("Answer"), value), win::S_OK);
    EXPECT_EQ(Utf8(value), "42");

    // A second Create lets go of the first object.
    long held = LiveObjects();
    ASSERT_EQ(response.Create(), win::S_OK);
    EXPECT_EQ(LiveObjects(), held);
    // The first object had been cancelled; S_FALSE shows that the proxy now speaks to a new one.
    EXPECT_EQ(response.WasCancelled(), win::S_FALSE);
    EXPECT_EQ(response.Release(), win::S_OK);
    EXPECT_EQ(response.GetObject(), nullptr);
}

TEST_F(ProxyTest, ARefusedResponseObjectShowsMessage974OnceAndLeavesNone) {
    Controls().Inject("Registry.GetNamedObject", kOdd, 1, "QelResponseObject");
    ui.Expect(win::IDOK, "Cannot create a response object.\nError was: " + Utf8(QelErrorTextLocalized(kOdd)) + ".",
              "QEL korvane");
    CQelResponseObjectProxy response;
    // Create returns S_OK even when the object was refused, so callers have to check GetObject for
    // null.
    EXPECT_EQ(response.Create(), win::S_OK);
    EXPECT_EQ(response.GetObject(), nullptr);
    EXPECT_EQ(ui.Shown().size(), 1u);

    // The pointer starts out non-null, so the null found after the failed call must have been
    // written by CreateResponseObject. A missing registration shows no dialog here either: the
    // count of shown messages stays at 1.
    IQelResponseObject* object = reinterpret_cast<IQelResponseObject*>(&response);
    ASSERT_EQ(qelsvc::SetInstalled(false), win::S_OK);
    EXPECT_EQ(CreateResponseObject(&object), win::E_POINTER);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(CreateResponseObject(nullptr), win::E_INVALIDARG);
    ASSERT_EQ(qelsvc::SetInstalled(true), win::S_OK);
}

} // namespace
