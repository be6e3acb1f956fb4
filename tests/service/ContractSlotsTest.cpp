// Every operation of the namespace contract sits in its fixed vtable slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "qelcontract/QelNamespaceContract.h"

namespace {

// The slot of a virtual member function: in the platform's C++ ABI a
// pointer to a virtual member holds 1 + the byte offset of its slot.
template <class Member>
std::ptrdiff_t SlotOf(Member member) {
    // A member pointer here is two words, the function word and the adjustment of the object
    // pointer. A compiler with another layout stops at this line instead of giving wrong slots.
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    // For a non-virtual member the first word is the function's even address, so the low bit is
    // clear. The -1 equals no expected slot, so a method that stops being virtual fails its case.
    if ((raw[0] & 1) == 0) return -1; // not virtual
    // With 8-byte pointers, slot 11 is held as 1 + 88 = 89, and (89 - 1) / 8 gives 11 again.
    return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

struct SlotCase {
    const char* name;
    std::ptrdiff_t expected;
    std::ptrdiff_t actual;
};

// The names are written once and serve as both label and member pointer: SLOT(win::IUnknown,
// AddRef, 1) is labelled "win::IUnknown::AddRef". An overloaded method cannot be listed this way,
// because its address alone does not tell which overload is meant.
#define SLOT(Interface, Method, slot) \
    SlotCase { #Interface "::" #Method, slot, SlotOf(&Interface::Method) }

TEST(ContractSlots, EveryOperationSitsInItsSlot) {
    // Slots count from the start of the whole table, inherited methods included. A virtual method
    // added, removed or moved ahead of a listed one shifts its number, so gaps between the listed
    // slots are covered by the next listed method.
    const SlotCase cases[] = {
        SLOT(win::IUnknown, QueryInterface, 0),
        SLOT(win::IUnknown, AddRef, 1),
        SLOT(win::IUnknown, Release, 2),
        SLOT(IQelObjectRegistry, GetNamedObject, 11),
        SLOT(IQelNamespace, GetProperty, 7),
        SLOT(IQelNamespace, SetProperty, 8),
        SLOT(IQelNamespace, RunCommand, 10),
        SLOT(IQelNamespace, GetFirstChild, 11),
        SLOT(IQelNamespace, GetNextChild, 12),
        SLOT(IQelNamespace, GetImageList, 14),
        SLOT(IQelNamespace, GetIcon, 15),
        SLOT(IQelNamespace, GetMenu, 16),
        SLOT(IQelNamespace, Flush, 17),
        SLOT(IQelNamespace, AddToSelection, 19),
        SLOT(IQelNamespace, ClearSelection, 20),
        SLOT(IQelNamespace, GetFirstSelected, 31),
        SLOT(IQelNamespace, GetNextSelected, 32),
        SLOT(IQelNamespace, RemoveFromSelection, 33),
        SLOT(IQelNamespaceObjects, GetObject, 3),
        SLOT(IQelNamespaceItem, GetItemObject, 8),
        SLOT(IQelNamespaceItem, GetAuxiliaryObject, 9),
        SLOT(IQelNamespaceItem, GetChildCount, 22),
        SLOT(IQelItemObject, GetWorkspaceService, 21),
        SLOT(IQelHandleProperties, GetHandleProperty, 4),
        SLOT(IQelWorkspaceService, RunCommandByHandle, 45),
        SLOT(IQelMenuItem, GetFirst, 7),
        SLOT(IQelMenuItem, GetNext, 8),
        SLOT(IQelMenuItem, GetProperty, 10),
        SLOT(IQelMenuItem, SetProperty, 11),
        SLOT(IQelMenuItem, GetInfo, 16),
        SLOT(IQelMenuItem, GetState, 17),
        SLOT(IQelMenuItem, GetParameter, 19),
        SLOT(IQelMenuItem, GetFlags, 22),
        SLOT(IQelResponseObject, GetProperty, 8),
        SLOT(IQelResponseObject, SetProperty, 9),
        SLOT(IQelResponseObject, WasCancelled, 10),
        SLOT(IQelResponseObject, SetCancelled, 11),
        SLOT(IQelResponseObject, WasDisplayed, 14),
        SLOT(IQelResponseObject, SetDisplayed, 15),
        SLOT(IQelResponseObject, SetParentWindow, 21),
        SLOT(IQelEventSink, OnEvent, 3),
        SLOT(IQelEventService, Subscribe, 7),
        SLOT(IQelEventService, Unsubscribe, 8),
    };
    // EXPECT lets the loop go on, so one run names every method that has moved.
    for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ContractSlots, IdentifierTextsMatchTheIdentifiers) {
    struct IdCase {
        const char* text;
        const win::GUID& id;
    };
    const IdCase cases[] = {
        {kQelNamespaceClassText, CLSID_QelNamespace},
        {kQelNamespaceObjectsClassText, CLSID_QelNamespaceObjects},
        {kQelResponseClassText, CLSID_QelResponseObject},
        {kQelNamespaceInterfaceText, IID_IQelNamespace},
        {kQelNamespaceObjectsInterfaceText, IID_IQelNamespaceObjects},
        {kQelResponseInterfaceText, IID_IQelResponseObject},
    };
    for (const IdCase& c : cases) {
        win::GUID parsed{};
        // A text that does not parse ends the test, as there is then no identifier to compare.
        ASSERT_TRUE(win::GuidFromString(c.text, &parsed)) << c.text;
        EXPECT_TRUE(parsed == c.id) << c.text;
    }
}

// The -1 has all 32 bits set and must come back negative after the trip through a handle. The
// 0x1234 handle is made by the platform layer's own function, so QelWindowFrom is also checked
// apart from QelHwndFrom.
TEST(ContractSlots, WindowValuesKeepTheirLow32Bits) {
    EXPECT_EQ(QelWindowFrom(nullptr), 0);
    EXPECT_EQ(QelWindowFrom(QelHwndFrom(-1)), -1);
    EXPECT_EQ(QelWindowFrom(win::HwndFromValue(0x1234)), 0x1234);
}

} // namespace
