#pragma once
// The voice turns against the service's double: the paid calls' fixture
// (the service pointed at the double, a key, the offer accepted) with the
// two voice routes programmed on the double, and time-outs at a tenth, so
// that a loaded machine meets none by chance; tests of a limit set their own.
#include <memory>

#include "agg/agg_fixture.h"
#include "fakes/fake_voice.h"

namespace qn::models::testing {

class VoiceTest : public agg::testing::AggTest {
protected:
    void SetUp() override {
        AggTest::SetUp();
        agg::set_time_scale(std::chrono::milliseconds(100));
        voice = std::make_unique<fakes::FakeVoice>(*fake);
    }
    void TearDown() override {
        voice.reset();
        AggTest::TearDown();
    }

    std::unique_ptr<fakes::FakeVoice> voice;
};

}  // namespace qn::models::testing
