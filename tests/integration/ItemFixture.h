// A project with two files in a folder on the reference service, acted on
// by ann, and the items of its paths.
#pragma once

#include <gtest/gtest.h>

#include "NodeTreeFixture.h"
#include "QelItem.h"

namespace qeltest {

class ItemFixture : public NodeTreeFixture {
protected:
    const char* Tree() const override {
        return "project Art\n"
               "  folder maps\n"
               "    file a.tga\n      version 1 user=ann content=a\n"
               "    file b.tga\n      version 1 user=ann content=b\n";
    }
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        TheModel().SetActor(qelsvc::Actor{u"ann", u"m1"});
    }
    // The item of a path the service knows.
    static CQelItem Item(const char16_t* path) {
        CQelItem item;
        EXPECT_TRUE(CQelItem::GetItem(S(path), item)) << static_cast<const char*>(S(path));
        return item;
    }
};

} // namespace qeltest
