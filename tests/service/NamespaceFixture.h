// A service test that starts from a fixture tree, holds a namespace
// object of the service and acts as "ann" on machine "m1".
#pragma once

#include <map>
#include <string>

#include "ServiceTesting.h"

namespace qelsvc::test {

class NamespaceFixture : public ServiceTest {
protected:
    virtual const char* Tree() const = 0;
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        Load(Tree());
        OpenNamespace(&ns);
        TheModel().SetActor(Actor{u"ann", u"m1"});
    }
    void TearDown() override {
        if (ns) ns->Release();
        ServiceTest::TearDown();
    }
    CommandOutcome Run(const std::string& path, const char* op, const std::map<int, std::string>& in = {},
                       int max = 20) {
        return RunSlots(ns, path, op, in, max);
    }

    IQelNamespace* ns = nullptr;
};

} // namespace qelsvc::test
