#include "AllocationSweep.h"
#include "OsAbstractions/FileAccessorFactory.h"
#include "OsAbstractions/ReadFileAccessor.h"
#include "OsAbstractions/WriteFileAccessor.h"
#include "OsServicesTestFixture.h"

namespace {

using namespace os_services_testing;
using os_services::FileAccessor;
using os_services::FileAccessorFactory;
using os_services::FileAccessorInterface;

class FileAccessorTest : public OsServicesTest {
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        m_factory = kstd::MakeShared<FileAccessorFactory>(sc_testTag, Root());
        ASSERT_TRUE(m_factory);
    }

    void TearDown() override
    {
        m_factory.Reset();
        OsServicesTest::TearDown();
    }

    template <typename Accessor>
    kstd::SharedPointer<Accessor> Create(const std::u16string& folder, const std::u16string& name,
                                         const std::u16string& extension)
    {
        kstd::SharedPointer<FileAccessorInterface> accessor;
        if constexpr (std::is_same_v<Accessor, os_services::ReadFileAccessor>) {
            m_factory->CreateReadFileAccessor(accessor, W(folder), W(name), W(extension));
        } else {
            m_factory->CreateWriteFileAccessor(accessor, W(folder), W(name), W(extension));
        }
        return kstd::SharedPointer<Accessor>::ConvertFrom(accessor);
    }

    kstd::SharedPointer<FileAccessorFactory> m_factory;
};

TEST_F(FileAccessorTest, PathAndNodeNameAreBuiltFromTheThreePartsAsGiven)
{
    struct Case {
        std::u16string folder, name, extension, nodeName, path;
    };
    for (const Case& c : {Case{u"F", u"N", u"E", u"N.E", u"\\DosDevices\\F\\N.E"},
                          Case{u"c:\\temp", u"dump", u"txt", u"dump.txt", u"\\DosDevices\\c:\\temp\\dump.txt"},
                          Case{u"c:\\temp\\", u"dump", u"", u"dump.", u"\\DosDevices\\c:\\temp\\\\dump."}}) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        auto accessor = Create<os_services::ReadFileAccessor>(c.folder, c.name, c.extension);
        ASSERT_TRUE(accessor);
        EXPECT_EQ(Text(accessor->GetName()), c.nodeName);
        EXPECT_EQ(Text(accessor->GetPath()), c.path);
        EXPECT_EQ(Text(accessor->GetDirectory()), u"\\DosDevices\\" + c.folder);
        EXPECT_EQ(accessor->GetParent(), m_factory.Get());
    }
}

TEST_F(FileAccessorTest, ReadAndWriteAccessorsForOnePathAreIndependentObjects)
{
    auto reader = Create<os_services::ReadFileAccessor>(u"F", u"N", u"E");
    auto writer = Create<os_services::WriteFileAccessor>(u"F", u"N", u"E");
    ASSERT_TRUE(reader && writer);
    EXPECT_NE(static_cast<FileAccessor*>(reader.Get()), static_cast<FileAccessor*>(writer.Get()));
    EXPECT_EQ(Text(reader->GetPath()), Text(writer->GetPath()));
    reader.Reset();
    EXPECT_EQ(Text(writer->GetPath()), u"\\DosDevices\\F\\N.E");
}

// The folder may come from the registry: no part may lead the path out of it.
TEST_F(FileAccessorTest, PartsThatLeaveTheFolderAreRefused)
{
    struct Case {
        std::u16string folder, name, extension;
    };
    for (const Case& c : {Case{u"c:\\temp", u"..\\windows\\x", u"sys"}, Case{u"c:\\temp", u"a/b", u"txt"},
                          Case{u"c:\\temp", u"d:x", u"txt"}, Case{u"c:\\temp", u"..", u"txt"},
                          Case{u"c:\\temp", u"name", u"txt\\..\\x"}, Case{u"c:\\temp\\..\\windows", u"x", u"sys"},
                          Case{u"..", u"x", u"sys"}, Case{u"c:/temp/../windows", u"x", u"sys"}}) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()) + " " + std::string(c.name.begin(), c.name.end()));
        EXPECT_FALSE(Create<os_services::WriteFileAccessor>(c.folder, c.name, c.extension));
    }
    // Dots inside names are fine.
    EXPECT_TRUE(Create<os_services::WriteFileAccessor>(u"c:\\temp\\..data", u"a..b", u"tar.gz"));
}

TEST_F(FileAccessorTest, CreationUnderAllocationFailureGivesNoAccessorAndLeavesNothingBehind)
{
    kstd::WString folder(u"c:\\temp");
    kstd::WString name(u"dump");
    kstd::WString extension(u"txt");
    testing_support::SweepResult result = testing_support::SweepAllocationFailures([&] {
        kstd::SharedPointer<FileAccessorInterface> made;
        m_factory->CreateWriteFileAccessor(made, folder, name, extension);
        if (!made) {
            return STATUS_NO_MEMORY;
        }
        // A name from the string factory's fallback would still be a name;
        // the path must be whole.
        auto accessor = kstd::SharedPointer<os_services::WriteFileAccessor>::ConvertFrom(made);
        EXPECT_EQ(Text(accessor->GetPath()), u"\\DosDevices\\c:\\temp\\dump.txt");
        return STATUS_SUCCESS;
    });
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 3u);
}

}  // namespace
