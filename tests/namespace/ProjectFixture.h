// The library's project "\Workspace\Art" against the reference service,
// with "ann" acting.
#pragma once

#include "NodeTreeFixture.h"
#include "QelProject.h"

namespace qeltest {

class ProjectFixture : public NodeTreeFixture {
protected:
    void SetUp() override {
        NodeTreeFixture::SetUp();
        if (HasFatalFailure()) return;
        TheModel().SetActor(qelsvc::Actor{u"ann", u"m1"});
        project = dynamic_cast<CQelProject*>(Find(u"\\Workspace\\Art"));
        ASSERT_TRUE(project);
    }

    CQelProject* project = nullptr;
};

} // namespace qeltest
