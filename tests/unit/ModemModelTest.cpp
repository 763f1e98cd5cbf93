#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ModemFixture.h"
#include "TestApp.h"
#include "config/ModemModel.h"
#include "link/PortSearch.h"

using namespace qx;

namespace {

// A model the configurator does not ship: another device type, another USB port mark.
constexpr config::ModemModel kOtherModel{
    .deviceType = 12,
    .name = "QXT9",
    .portMark = "Acme",
    .usbVendorId = 0x1234,
    .usbProductId = 0x5678,
    .identificationLength = 5,
    .configBlockSize = config::kBlockSize,
    .localFlashBlock = 1024,
    .remoteFlashBlock = 512,
    .maxFirmwareFile = 1024U * 1024U,
};

}  // namespace

// The search looks for the modem it is given: its port mark, its device type and its name
// on the link caption; a QXT402 is another device to it.
TEST(ModemModel, TheSearchFindsAndAcceptsTheModelItIsGivenOnly) {
  const platform::PortInfo qxt402Port = test::modemPortInfo("/dev/ttyACM0");
  const platform::PortInfo otherPort{"/dev/ttyUSB3", "Acme Telemetry Port", "Acme", 0x1234, 0x5678};
  struct Case {
    const char* what;
    std::uint8_t type;
    link::Outcome outcome;
    bool connected;
  } cases[] = {
      {"its own type", 12, link::Outcome::Completed, true},
      {"the QXT402's type", 10, link::Outcome::Refused, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = std::make_unique<test::TestApp>(kOtherModel);
    t->ports.list = {otherPort, qxt402Port};
    std::vector<link::OperationResult> results;
    t->app.search.finished.connect([&](const link::OperationResult& r) { results.push_back(r); });
    t->app.search.startSearch();
    t->app.Find_deviceTimer();
    ASSERT_FALSE(t->serial.openedNames.empty());
    EXPECT_EQ(t->serial.openedNames.front(), "/dev/ttyUSB3") << "the port with the model's mark";
    t->serial.receive(test::replyFrame(0, {1, 0x23, 0, 0, c.type}));
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].outcome, c.outcome);
    EXPECT_EQ(t->app.search.state().device_connected(), c.connected);
    if (c.connected) {
      EXPECT_EQ(t->app.form.label("ComPortDeviceCaption").caption(), "/dev/ttyUSB3: QXT9");
    }
  }
  EXPECT_EQ(link::findModemPortName({qxt402Port, otherPort}, "", false), "/dev/ttyACM0")
      << "the QXT402's mark where no model is named";
}
