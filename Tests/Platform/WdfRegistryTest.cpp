/*
 * Tests the framework's registry calls against the testing registry. Each test stores values
 * through platform::registry, opens the device's driver or device key with
 * WdfDeviceOpenRegistryKey, and checks what the query calls return for names, types and buffer
 * sizes. The fixture creates a testing device before each test and deletes it afterwards, so keys
 * opened during a test belong to that device. OpenKeyCount shows whether a close, or a failed
 * open, leaves keys behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Testing/Device.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Builds a counted string that points into `text` without copying, so `text` must outlive the
// result; lengths count bytes and there is no terminator, so u"ITR" gives Length and MaximumLength
// 6.
UNICODE_STRING Name(const std::u16string& text)
{
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(text.data());
    name.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    name.MaximumLength = name.Length;
    return name;
}

class WdfRegistryTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // ASSERT here stops the test when no device is made, since every test needs `device`.
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // The device is deleted before the base class tears down, so whatever it still holds is
        // gone before that teardown runs.
        platform::device::Delete(device);
        PoolCheckedTest::TearDown();
    }

    // Opens the requested key for reading; a failed open is only recorded with EXPECT, so the test
    // goes on with whatever the call left in `key`, which starts as nullptr.
    WDFKEY Open(ULONG keyType = PLUGPLAY_REGKEY_DRIVER)
    {
        WDFKEY key = nullptr;
        EXPECT_EQ(WdfDeviceOpenRegistryKey(device, keyType, KEY_READ, nullptr, &key), STATUS_SUCCESS);
        return key;
    }

    WDFDEVICE device = nullptr;
};

TEST_F(WdfRegistryTest, ReadsWhatTheTestStoredWhateverTheCaseOfTheName)
{
    // Stored as "*SpeedDuplex" but queried as "*speedduplex" below, so the lookup must ignore
    // case.
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"*SpeedDuplex", 4);
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"NetworkAddress", u"001122334455");
    WDFKEY key = Open();

    const std::u16string speed = u"*speedduplex";
    UNICODE_STRING speedName = Name(speed);
    ULONG value = 0;
    EXPECT_EQ(WdfRegistryQueryULong(key, &speedName, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 4u);

    const std::u16string address = u"NetworkAddress";
    UNICODE_STRING addressName = Name(address);
    WCHAR buffer[32];
    // Starts empty with room for 32 characters, 64 bytes.
    UNICODE_STRING text{0, sizeof(buffer), buffer};
    USHORT needed = 0;
    // `needed` is the stored size in bytes: 12 characters times 2 plus the 2-byte terminator gives
    // 26.
    EXPECT_EQ(WdfRegistryQueryUnicodeString(key, &addressName, &needed, &text), STATUS_SUCCESS);
    EXPECT_EQ(needed, 26u);  // the terminating zero included
    // Length counts bytes without the terminator, so halving it gives the 12 characters.
    EXPECT_EQ(std::u16string(text.Buffer, text.Length / 2), u"001122334455");
    // The wrong type, and a buffer too small.
    EXPECT_EQ(WdfRegistryQueryULong(key, &addressName, &value), STATUS_OBJECT_TYPE_MISMATCH);
    // Four bytes hold only two characters; the call fails but still reports the 26 bytes needed.
    UNICODE_STRING small{0, 4, buffer};
    EXPECT_EQ(WdfRegistryQueryUnicodeString(key, &addressName, &needed, &small), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 26u);

    ULONG type = 0;
    ULONG length = 0;
    // The generic query reports the stored type and byte length; the value buffer is exactly
    // sizeof(ULONG).
    EXPECT_EQ(WdfRegistryQueryValue(key, &speedName, sizeof(value), &value, &length, &type), STATUS_SUCCESS);
    EXPECT_EQ(type, static_cast<ULONG>(REG_DWORD));
    EXPECT_EQ(length, sizeof(ULONG));
    WdfRegistryClose(key);
    // After the close no key is left open.
    EXPECT_EQ(platform::registry::OpenKeyCount(), 0u);
}

// An empty text, stored with its terminator or as a value without any bytes,
// is read as the empty text into any buffer, none included, and nothing is
// read through the value's missing bytes.
TEST_F(WdfRegistryTest, AnEmptyTextIsReadWithoutABuffer)
{
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"Terminated", u"");
    // Stored as REG_SZ with no bytes at all, while "Terminated" holds just its 2-byte terminator.
    platform::registry::SetValue(PLUGPLAY_REGKEY_DRIVER, u"NoBytes", REG_SZ, {});
    WDFKEY key = Open();
    struct Case {
        std::u16string name;
        USHORT stored;
    };
    // `stored` is the byte count `needed` must report: 2 for the lone terminator, 0 for no bytes.
    for (const Case& c : {Case{u"Terminated", 2}, Case{u"NoBytes", 0}}) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        UNICODE_STRING name = Name(c.name);
        // Filled with 'x' so the check after the inner loop shows nothing was written into it.
        WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
        // Both strings start with a stale Length of 7, the second with no buffer at all; each must
        // come back with Length 0.
        for (UNICODE_STRING text : {UNICODE_STRING{7, sizeof(buffer), buffer}, UNICODE_STRING{7, 0, nullptr}}) {
            // Starts at 99 so a call that leaves `needed` untouched is caught.
            USHORT needed = 99;
            EXPECT_EQ(WdfRegistryQueryUnicodeString(key, &name, &needed, &text), STATUS_SUCCESS);
            EXPECT_EQ(text.Length, 0u);
            EXPECT_EQ(needed, c.stored);
        }
        EXPECT_EQ(buffer[0], u'x');
    }
    WdfRegistryClose(key);
}

TEST_F(WdfRegistryTest, KeysAreSeparateAndMissingValuesAreNotFound)
{
    // Stored in the device key only, so the driver key opened next must not find it.
    platform::registry::SetULong(PLUGPLAY_REGKEY_DEVICE, u"ITR", 100);
    WDFKEY key = Open(PLUGPLAY_REGKEY_DRIVER);
    const std::u16string itr = u"ITR";
    UNICODE_STRING name = Name(itr);
    // Starts at 7 so an unchanged value shows the failed query wrote nothing.
    ULONG value = 7;
    EXPECT_EQ(WdfRegistryQueryULong(key, &name, &value), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(value, 7u);
    WdfRegistryClose(key);

    // Removed as "itr" though stored as "ITR", so removal also ignores case and the query below
    // finds nothing.
    platform::registry::RemoveValue(PLUGPLAY_REGKEY_DEVICE, u"itr");
    key = Open(PLUGPLAY_REGKEY_DEVICE);
    // This key is left open on purpose.
    EXPECT_EQ(WdfRegistryQueryULong(key, &name, &value), STATUS_OBJECT_NAME_NOT_FOUND);
    // A key the driver does not close goes with its device.
    EXPECT_EQ(platform::registry::OpenKeyCount(), 1u);
}

TEST_F(WdfRegistryTest, AnOpenThatFailsOpensNothing)
{
    platform::registry::FailNextOpen(STATUS_INSUFFICIENT_RESOURCES);
    // A non-null value, so the failed open must itself set the handle to nullptr.
    WDFKEY key = reinterpret_cast<WDFKEY>(1);
    EXPECT_EQ(WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DRIVER, KEY_READ, nullptr, &key),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(platform::registry::OpenKeyCount(), 0u);
}

}  // namespace
