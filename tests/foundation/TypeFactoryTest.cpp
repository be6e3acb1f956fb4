// CQelType's comparisons and the object factory's choice of class.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "QelDiskItem.h"
#include "QelEventManager.h"
#include "QelFolder.h"
#include "QelGlobalSelection.h"
#include "QelHistory.h"
#include "QelIntegrator.h"
#include "QelMenu.h"
#include "QelNodeList.h"
#include "QelProject.h"
#include "QelType.h"
#include "QelUser.h"
#include "QelWorkspace.h"
#include "WideText.h"

namespace {

using qeltest::U;
using qeltest::W;

// Checks how CQelType stores and compares type paths, then how CreateQelObject turns such a path
// into an object of the matching class. T and Text convert between char16_t literals and the
// library's strings, so expectations compare as plain u16string values. Most tests walk a table: a
// row is fed to the calls and its remaining columns hold the expected answers. The factory tests
// delete the objects they get. The host factory hook is one global pointer, so the test that sets
// it also has to clear it for the tests that follow.
CQelType T(const char16_t* text) { return CQelType(CQelString(W(text))); }
std::u16string Text(const CQelType& type) { return U(static_cast<const unsigned short*>(type.GetString())); }

constexpr char16_t kDbItem[] = u"\\Workspace\\DbItem\\";
constexpr char16_t kUserGroup[] = u"\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\";
// Has no trailing backslash, unlike the other three. The path table compares it exactly with
// CQelUser::GetType, so adding one would fail that row.
constexpr char16_t kUser[] = u"\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\UserEntry";
constexpr char16_t kProject[] = u"\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\";

TEST(Type, StoresBackslashesAndJoinsBaseAndSub) {
    EXPECT_EQ(Text(T(u"/Workspace/DbItem/")), u"\\Workspace\\DbItem\\");
    EXPECT_EQ(Text(CQelType(CQelString(W(u"\\")), CQelString(W(u"Workspace\\")))), u"Workspace\\");
    EXPECT_EQ(Text(CQelType(CQelString(W(u"\\Workspace\\")), CQelString(W(u"DbItem/")))), u"\\Workspace\\DbItem\\");
    CQelType assigned;
    assigned = CQelString(W(u"a/b"));
    EXPECT_EQ(Text(assigned), u"a\\b");
    EXPECT_TRUE(CQelType().IsEmpty());
    CQelString joined(W(u">"));
    joined += T(u"x\\");
    EXPECT_EQ(U(static_cast<const unsigned short*>(joined)), u">x\\");
}

TEST(Type, ValidityOfTypeTexts) {
    // Stays empty throughout, since IsValid judges the text passed to it and not the object's own
    // path.
    CQelType probe;
    struct Case {
        const char16_t* text;
        bool valid;
    };
    // Refused are a colon, a pipe and two separators in a row, in whichever mix of slash and
    // backslash. Single backslashes at the start and end are fine.
    for (const Case& c : {Case{u"\\a\\b\\", true}, Case{u"a:b", false}, Case{u"a\\\\b", false}, Case{u"a//b", false},
                          Case{u"a/\\b", false}, Case{u"a\\/b", false}, Case{u"a|b", false}}) {
        EXPECT_EQ(probe.IsValid(CQelString(W(c.text))), c.valid) << static_cast<const char*>(CQelString(W(c.text)));
    }
}

TEST(Type, InheritanceSpecialisationAndGeneralisation) {
    // Specialising and generalising are strict: paths equal but for case or the trailing backslash
    // inherit from each other, yet do neither of these. An empty type on either side makes all the
    // columns false.
    struct Case {
        const char16_t* type;
        const char16_t* other;
        bool inherits;
        bool specialises;
        bool generalises;
    };
    const Case cases[] = {
        {u"\\workspace\\dbitem\\", kDbItem, true, false, false}, // case only
        {u"\\Workspace\\DbItem", kDbItem, true, false, false},   // no trailing backslash
        {u"\\Workspace\\DbItem\\FileFolder\\", kDbItem, true, true, false},
        {kDbItem, u"\\Workspace\\DbItem\\FileFolder\\", false, false, true},
        {u"", kDbItem, false, false, false},
        {kDbItem, u"", false, false, false},
        {u"\\VersionControl\\", u"\\VersionControl\\Label\\", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(static_cast<const char*>(CQelString(W(c.type)))) + " / " +
                     static_cast<const char*>(CQelString(W(c.other))));
        EXPECT_EQ(T(c.type).InheritsFrom(T(c.other)), c.inherits);
        // The string overload has to give the same answer as the type overload for every row.
        EXPECT_EQ(T(c.type).InheritsFrom(CQelString(W(c.other))), c.inherits);
        EXPECT_EQ(T(c.type).IsSpecializationOf(T(c.other)), c.specialises);
        EXPECT_EQ(T(c.type).IsGeneralizationOf(T(c.other)), c.generalises);
        EXPECT_EQ(T(c.type).DerivesFrom(T(c.other)), c.generalises);
    }
}

// A subclass that overrides the type overload changes the string overload too.
class AlwaysInherits : public CQelType {
public:
    using CQelType::InheritsFrom;
    // Overriding one overload would hide the inherited string overload, so the using-declaration
    // above is needed for the test below to call it.
    bool InheritsFrom(const CQelType&) const override { return true; }
};

// The object's own type is empty, which inherits from nothing in the table above. A true answer
// therefore shows that the string overload calls the virtual type overload.
TEST(Type, StringOverloadsGoThroughTheTypeSlot) { EXPECT_TRUE(AlwaysInherits().InheritsFrom(CQelString(W(u"x")))); }

struct FactoryCase {
    const char16_t* type;
    // A reference, because type_info cannot be copied; the objects typeid refers to live as long
    // as the program.
    const std::type_info& made;
};

TEST(Factory, MostSpecificClassFirst) {
    const FactoryCase cases[] = {
        {kUser, typeid(CQelUser)},
        {u"\\Workspace\\DbItem\\FileFolder\\System\\Folder\\System\\User\\UserEntry\\Admin\\", typeid(CQelUser)},
        {kUserGroup, typeid(CQelUserGroup)},
        {u"\\VersionControl\\Version\\", typeid(CQelHistoryVersion)},
        {u"\\VersionControl\\Label\\", typeid(CQelHistoryLabel)},
        {u"\\VersionControl\\History\\", typeid(CQelHistory)},
        {u"\\VersionControl\\Other\\", typeid(CQelVersionControlItem)},
        {u"\\Workspace\\DiskItem\\File\\", typeid(CQelDiskFile)},
        {u"\\Workspace\\DiskItem\\Folder\\", typeid(CQelDiskFolder)},
        {u"\\Workspace\\DiskItem\\", typeid(CQelDiskItem)},
        {u"\\Workspace\\DbItem\\FileFolder\\File\\Asset\\", typeid(CQelFile)},
        {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\", typeid(CQelFolder)},
        {kProject, typeid(CQelProject)},
        {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\Game\\", typeid(CQelProject)},
        {u"\\Workspace\\Workspace\\", typeid(CQelWorkspace)},
        {u"\\Workspace\\DbItem\\FileFolder\\Folder\\Other\\", typeid(CQelDbFolder)},
        {u"\\Workspace\\DbItem\\Other\\", typeid(CQelDbNode)},
        {u"\\Workspace\\Recycler\\", typeid(CQelNode)},
        {u"", typeid(CQelNode)},
    };
    for (const FactoryCase& c : cases) {
        CQelNode* node = CreateQelObject(T(c.type));
        ASSERT_NE(node, nullptr);
        // typeid on the dereferenced pointer gives the exact dynamic class, so a subclass of the
        // expected one fails too, where a dynamic_cast would let it pass.
        EXPECT_EQ(typeid(*node), c.made) << static_cast<const char*>(CQelString(W(c.type)));
        // The factory picks only the class: the new node has neither a parent nor a name yet.
        EXPECT_EQ(node->GetParent(), nullptr);
        EXPECT_TRUE(node->GetName().IsEmpty());
        delete node;
    }
}

// Remembers the host's object, so the test can tell that CreateQelObject returned that very
// pointer.
CQelNode* g_hostMade = nullptr;
// Claims the project path and whatever lies below it. Null means no opinion, and the library then
// chooses the class itself.
CQelNode* HostFactory(const CQelType& type) {
    if (type.InheritsFrom(CQelString(W(kProject)))) return g_hostMade = new CQelVirtualNode();
    return nullptr;
}

TEST(Factory, HostFactoryIsAskedFirstAndNullLeavesTheChoiceToTheLibrary) {
    pfnCreateUserObject = &HostFactory;
    CQelNode* project = CreateQelObject(T(kProject));
    CQelNode* user = CreateQelObject(T(kUser));
    // Cleared before the first check, so later factory tests do not run through HostFactory.
    pfnCreateUserObject = nullptr;
    EXPECT_EQ(project, g_hostMade);
    EXPECT_EQ(typeid(*project), typeid(CQelVirtualNode));
    EXPECT_EQ(typeid(*user), typeid(CQelUser));
    delete project;
    delete user;
}

TEST(Factory, TypePathsAndCreatorsOfEveryClass) {
    struct Case {
        // Plain function pointers do not convert between return types, so each class's _Create has
        // to be static and return exactly CQelObject*.
        CQelObject* (*create)();
        CQelType (*type)();
        const char16_t* path;
    };
    // Paths are not unique: CQelUserManagementItem shares the group's path, and CQelNode and
    // CQelVirtualNode both have an empty one. Classes such as CQelMenu carry a bare name without
    // backslashes instead of a path.
    const Case cases[] = {
        {&CQelNode::_Create, &CQelNode::GetType, u""},
        {&CQelVirtualNode::_Create, &CQelVirtualNode::GetType, u""},
        {&CQelDbNode::_Create, &CQelDbNode::GetType, kDbItem},
        {&CQelDbFolder::_Create, &CQelDbFolder::GetType, u"\\Workspace\\DbItem\\FileFolder\\Folder\\"},
        {&CQelFolder::_Create, &CQelFolder::GetType, u"\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\"},
        {&CQelProject::_Create, &CQelProject::GetType, kProject},
        {&CQelFile::_Create, &CQelFile::GetType, u"\\Workspace\\DbItem\\FileFolder\\File\\Asset\\"},
        {&CQelWorkspace::_Create, &CQelWorkspace::GetType, u"\\Workspace\\Workspace\\"},
        {&CQelUserGroup::_Create, &CQelUserGroup::GetType, kUserGroup},
        {&CQelUserManagementItem::_Create, &CQelUserManagementItem::GetType, kUserGroup},
        {&CQelUser::_Create, &CQelUser::GetType, kUser},
        {&CQelVersionControlItem::_Create, &CQelVersionControlItem::GetType, u"\\VersionControl\\"},
        {&CQelHistory::_Create, &CQelHistory::GetType, u"\\VersionControl\\History\\"},
        {&CQelHistoryLabel::_Create, &CQelHistoryLabel::GetType, u"\\VersionControl\\Label\\"},
        {&CQelHistoryVersion::_Create, &CQelHistoryVersion::GetType, u"\\VersionControl\\Version\\"},
        {&CQelDiskItem::_Create, &CQelDiskItem::GetType, u"\\Workspace\\DiskItem\\"},
        {&CQelDiskFile::_Create, &CQelDiskFile::GetType, u"\\Workspace\\DiskItem\\File\\"},
        {&CQelDiskFolder::_Create, &CQelDiskFolder::GetType, u"\\Workspace\\DiskItem\\Folder\\"},
        {&CQelIntegrator::_Create, &CQelIntegrator::GetType, u"Integrator"},
        {&CQelNodeList::_Create, &CQelNodeList::GetType, u"NodeList"},
        {&CQelDbNodeList::_Create, &CQelDbNodeList::GetType, u"DbNodeList"},
        {&CQelDiskItemList::_Create, &CQelDiskItemList::GetType, u"DiskItemList"},
        {&CQelGlobalSelection::_Create, &CQelGlobalSelection::GetType, u"GlobalSelection"},
        {&CQelMenu::_Create, &CQelMenu::GetType, u"Menu"},
        {&CQelEventManager::_Create, &CQelEventManager::GetType, u"EventManager"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.type()), c.path);
        CQelObject* made = c.create();
        EXPECT_NE(made, nullptr);
        // Deletes through the base class, which relies on CQelObject having a virtual destructor.
        delete made;
    }
}

} // namespace
