// TRegistry on a simulated PC: keys, typed values, VCL failure behaviour, letter case, the
// 32-bit view of a 64-bit PC and read-only access.
#include "platform/Registry.h"
#include "platform/sim/RegistryStore.h"
#include "unit/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using win::HKEY_LOCAL_MACHINE;
using win::KeyAccess;
using win::RegDataType;
using win::TRegistry;

// Whether a key exists in the store under its native (real) path.
bool NativeKeyExists(const std::string& fullKey) {
    // The EXPECT flags any test path that fails to parse, rather than letting it count as simply
    // absent.
    sim::reg::KeyName key;
    EXPECT_TRUE(sim::reg::ParseFullKey(fullKey, key)) << fullKey;
    // View::Native applies no Wow6432Node redirection, and FindKey returns 0 when the key is not
    // found.
    return sim::reg::FindKey(sim::Pc::Current().GetStore(),
                             sim::reg::MapKey(key, sim::reg::View::Native, false)) != 0;
}

class RegistryTest : public ::testing::Test {
protected:
    // The TempPc member gives each test in this fixture the simulated PC that sim::Pc::Current()
    // returns.
    testsupport::TempPc pc_;
};

TEST_F(RegistryTest, WrittenValuesReadBackWithTheirTypes) {
    {
        // The writer lives only in this scope; the reads below go through a separate TRegistry.
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\ValdoroSys\\ValdoroDine", true));
        reg.WriteString("path", "C:\\ValdoroSys\\");
        reg.WriteExpandString("temp", "%TEMP%\\발도로");
        // -1 is stored as a DWORD and must read back signed.
        reg.WriteInteger("FDV", -1);
        reg.WriteInteger("port", 4171);
        // The trailing empty string must survive the round trip as a third element.
        reg.WriteMultiString("list", {"하나", "two", ""});
        // The explicit length 3 keeps the embedded \x00, which would otherwise end the literal.
        reg.WriteBinary("blob", std::string("\x00\x01\xFF", 3));
        reg.WriteString("", "기본값");
    }
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\ValdoroSys\\ValdoroDine", false));
    EXPECT_EQ(reg.ReadString("path"), "C:\\ValdoroSys\\");
    EXPECT_EQ(reg.ReadString("temp"), "%TEMP%\\발도로");
    EXPECT_EQ(reg.ReadInteger("FDV"), -1);
    EXPECT_EQ(reg.ReadInteger("port"), 4171);
    EXPECT_EQ(reg.ReadMultiString("list"), (std::vector<std::string>{"하나", "two", ""}));
    EXPECT_EQ(reg.ReadBinary("blob"), std::string("\x00\x01\xFF", 3));
    EXPECT_EQ(reg.ReadString(""), "기본값");

    const struct {
        const char* name;
        RegDataType type;
    } types[] = {
        {"path", RegDataType::REG_SZ},     {"temp", RegDataType::REG_EXPAND_SZ},
        {"FDV", RegDataType::REG_DWORD},   {"list", RegDataType::REG_MULTI_SZ},
        {"blob", RegDataType::REG_BINARY}, {"", RegDataType::REG_SZ},
    };
    for (const auto& c : types) {
        // Starting from REG_NONE means no expected type can pass by chance from a leftover value.
        RegDataType type = RegDataType::REG_NONE;
        EXPECT_TRUE(reg.GetDataType(c.name, type)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // DWORDs are stored little-endian, as Windows keeps them.
    sim::reg::Value raw;
    sim::reg::KeyName key;
    ASSERT_TRUE(sim::reg::ParseFullKey("HKLM\\SOFTWARE\\ValdoroSys\\ValdoroDine", key));
    const auto id = sim::reg::FindKey(sim::Pc::Current().GetStore(),
                                      sim::reg::MapKey(key, sim::reg::View::Native, false));
    ASSERT_TRUE(sim::reg::GetValue(sim::Pc::Current().GetStore(), id, "port", raw));
    // 4171 is 0x104B, so its little-endian bytes are 4B 10 00 00.
    EXPECT_EQ(raw.data, std::string("\x4B\x10\x00\x00", 4));
}

TEST_F(RegistryTest, MissingKeysAndValuesFailAsTheVclDoes) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Clearing the last error first ensures ERROR_FILE_NOT_FOUND below comes from this OpenKey
    // call.
    win::SetLastError(0);
    EXPECT_FALSE(reg.OpenKey("SOFTWARE\\NoSuchVendor\\NoSuchProduct", false));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\NoSuchVendor"));
    // The path is checked through the native view, so the absence is real and not hidden by
    // redirection.
    EXPECT_FALSE(NativeKeyExists("HKLM\\SOFTWARE\\NoSuchVendor")); // a failed open creates nothing

    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Vendor\\Product", true));
    reg.WriteString("text", "abc");
    reg.WriteInteger("number", 7);
    EXPECT_EQ(reg.ReadString("missing"), ""); // the VCL answers "" for a missing string
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    // Unlike ReadString, the other readers throw ERegistryException for a missing value or a value
    // of the wrong type.
    EXPECT_THROW(reg.ReadInteger("missing"), win::ERegistryException);
    EXPECT_THROW(reg.ReadMultiString("missing"), win::ERegistryException);
    EXPECT_THROW(reg.ReadInteger("text"), win::ERegistryException);
    EXPECT_THROW(reg.ReadString("number"), win::ERegistryException);
    // The catch runs only if ReadInteger throws; the EXPECT_THROW calls above already require that
    // it does.
    try {
        reg.ReadInteger("text");
    } catch (const win::ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'text'");
    }
    EXPECT_FALSE(reg.ValueExists("missing"));
    EXPECT_FALSE(reg.DeleteValue("missing"));
    RegDataType type;
    EXPECT_FALSE(reg.GetDataType("missing", type));

    // With no key open, nothing can be written.
    reg.CloseKey();
    // With no key open, writing throws, while GetValueNames just returns an empty list.
    EXPECT_THROW(reg.WriteString("x", "y"), win::ERegistryException);
    EXPECT_TRUE(reg.GetValueNames().empty());
}

TEST_F(RegistryTest, OpenKeyWithCreateMakesEveryParentAndRelativeNamesFollowTheOpenKey) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\A\\B\\C", true));
    // CurrentPath is stored without a leading backslash, even when the key was opened by an
    // absolute path.
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\A\\B\\C");
    EXPECT_TRUE(NativeKeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\A"));
    EXPECT_TRUE(NativeKeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B\\C"));

    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\A", false));
    // Without a leading backslash the name is joined to the open key: SOFTWARE\A plus B.
    ASSERT_TRUE(reg.OpenKey("B", false)); // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\A\\B");
    EXPECT_TRUE(reg.KeyExists("C"));
    // "\C" is absolute from the root, meaning HKLM\C, which does not exist.
    EXPECT_FALSE(reg.KeyExists("\\C"));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"C"});
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirSpelling) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\ValdoroSys\\발도로", true));
    reg.WriteString("Path", "one");
    // PATH names the same value as Path. Its data is replaced, but the first spelling is kept, as
    // GetValueNames shows below.
    reg.WriteString("PATH", "two"); // the same value
    ASSERT_TRUE(reg.OpenKey("\\software\\VALDOROSYS\\발도로", false));
    EXPECT_EQ(reg.ReadString("path"), "two");
    EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Path"});
    ASSERT_TRUE(reg.OpenKey("\\Software\\valdorosys", false));
    // Subkey names keep the spelling they were created with, not the case used to open the parent.
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"발도로"});
    EXPECT_FALSE(reg.KeyExists("발도로X"));
}

TEST_F(RegistryTest, EnumerationKeepsCreationOrderAndAnOverwriteKeepsItsPlace) {
    TRegistry reg;
    reg.RootKey = win::HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("Software\\Order", true));
    for (const char* name : {"zeta", "alpha", "mid"})
        reg.WriteString(name, name);
    // Overwriting alpha, even with a different type, leaves it in second place.
    reg.WriteInteger("alpha", 1);
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    ASSERT_TRUE(reg.DeleteValue("zeta"));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"alpha", "mid"}));
    // Z is created before A, and GetKeyNames returns them in that order, unsorted; the .reg
    // export, by contrast, sorts subkeys by name.
    for (const char* sub : {"Z", "A"})
        ASSERT_TRUE(reg.OpenKey("\\Software\\Order\\" + std::string(sub), true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Order", false));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Z", "A"}));
}

TEST_F(RegistryTest, DeleteKeyRemovesSubkeysAndTheirValues) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Gone\\Deep\\Deeper", true));
    reg.WriteString("v", "x");
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Gone", false));
    reg.WriteInteger("top", 1);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Kept", true));
    reg.CloseKey();

    // The delete path is in a different case, and the whole subtree still goes.
    EXPECT_TRUE(reg.DeleteKey("SOFTWARE\\GONE"));
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Gone"));
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Gone\\Deep\\Deeper"));
    EXPECT_TRUE(reg.KeyExists("SOFTWARE\\Kept"));
    // Deleting again fails and sets ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(reg.DeleteKey("SOFTWARE\\Gone"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    // An empty path names the root key itself, which cannot be deleted.
    EXPECT_FALSE(reg.DeleteKey("")); // the root itself

    // A key made again under the same name starts empty.
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Gone\\Deep\\Deeper", true));
    EXPECT_TRUE(reg.GetValueNames().empty());
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Gone", false));
    EXPECT_FALSE(reg.ValueExists("top"));

    // Writing to a key that another handle deleted fails instead of reviving it.
    TRegistry other;
    other.RootKey = HKEY_LOCAL_MACHINE;
    // The second handle deletes Gone while reg still has it open. reg's next write must then throw
    // instead of recreating the key.
    ASSERT_TRUE(other.DeleteKey("SOFTWARE\\Gone"));
    EXPECT_THROW(reg.WriteString("late", "x"), win::ERegistryException);
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Gone"));
}

TEST_F(RegistryTest, ReadOnlyAccessChangesNothing) {
    {
        TRegistry writer;
        writer.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(writer.OpenKey("SOFTWARE\\Fixed", true));
        writer.WriteString("v", "original");
    }
    TRegistry reader(KeyAccess::ReadOnly);
    reader.RootKey = HKEY_LOCAL_MACHINE;
    // Asking to create a key through a read-only object fails with ERROR_ACCESS_DENIED and creates
    // nothing.
    EXPECT_FALSE(reader.OpenKey("SOFTWARE\\Fixed\\New", true));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(NativeKeyExists("HKLM\\SOFTWARE\\Fixed\\New"));
    // A key that already exists opens even when create is true on a read-only object.
    ASSERT_TRUE(reader.OpenKey("SOFTWARE\\Fixed", true));
    EXPECT_EQ(reader.ReadString("v"), "original");
    EXPECT_THROW(reader.WriteString("v", "changed"), win::ERegistryException);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(reader.DeleteValue("v"));
    EXPECT_FALSE(reader.DeleteKey("\\SOFTWARE\\Fixed"));

    // OpenKeyReadOnly turns a read-write object read-only, as the VCL does.
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // OpenKeyReadOnly opens a key even though this object was built for read-write, and writes
    // through it then throw.
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Fixed"));
    EXPECT_THROW(reg.WriteInteger("n", 1), win::ERegistryException);
    EXPECT_EQ(reg.ReadString("v"), "original");
    EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Missing"));
}

TEST_F(RegistryTest, ClassesRootIsTheMachineClassesKey) {
    TRegistry reg;
    reg.RootKey = win::HKEY_CLASSES_ROOT;
    // ".valdoro" is resolved under HKEY_CLASSES_ROOT and ends up stored at HKLM\SOFTWARE\Classes.
    ASSERT_TRUE(reg.OpenKey(".valdoro", true));
    reg.WriteString("", "ValdoroFile");
    EXPECT_TRUE(NativeKeyExists("HKLM\\SOFTWARE\\Classes\\.valdoro"));
}

// The setup is a 32-bit program: on a 64-bit PC its HKLM\SOFTWARE keys live under Wow6432Node,
// except the keys Windows shares between both views.
struct ViewCase {
    // Profile name passed to TempPc; it picks a 32-bit or 64-bit PC.
    const char* profile;
    win::HKEY root;
    // The path relative to root that the case opens with create.
    const char* key;
    const char* native; // where the key lands in the registry
};

// Lets gtest name a case by its profile and key.
void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << c.profile << " " << c.key;
}

class RegistryViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(RegistryViewTest, KeyLandsAtItsNativePath) {
    const ViewCase& c = GetParam();
    testsupport::TempPc pc(c.profile);
    TRegistry reg;
    reg.RootKey = c.root;
    ASSERT_TRUE(reg.OpenKey(c.key, true));
    reg.WriteString("marker", "1");
    EXPECT_TRUE(NativeKeyExists(c.native)) << c.native;

    // The setup reads back what it wrote, through the same view.
    TRegistry again(KeyAccess::ReadOnly);
    // A second, read-only object with the same root must find the value through the same view.
    again.RootKey = c.root;
    ASSERT_TRUE(again.OpenKey(c.key, false));
    EXPECT_EQ(again.ReadString("marker"), "1");
}

// On 7-sp1-x64, SOFTWARE keys are redirected, including an Uninstall path spelled "Software". The
// Fonts and Classes keys are not, and an explicit Wow6432Node path is not nested again. SYSTEM and
// HKCU paths stay as written, xp-x64 redirects too, and xp-sp3 redirects nothing.
INSTANTIATE_TEST_SUITE_P(
    Views, RegistryViewTest,
    ::testing::Values(
        ViewCase{"7-sp1-x64", HKEY_LOCAL_MACHINE, "SOFTWARE\\ValdoroSys\\ValdoroDine",
                 "HKLM\\SOFTWARE\\Wow6432Node\\ValdoroSys\\ValdoroDine"},
        ViewCase{"7-sp1-x64", HKEY_LOCAL_MACHINE,
                 "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValdoroSys",
                 "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValdoroSys"},
        ViewCase{"7-sp1-x64", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                 "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"},
        ViewCase{"7-sp1-x64", HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.valdoro",
                 "HKLM\\SOFTWARE\\Classes\\.valdoro"},
        ViewCase{"7-sp1-x64", HKEY_LOCAL_MACHINE, "SOFTWARE\\Wow6432Node\\Already",
                 "HKLM\\SOFTWARE\\Wow6432Node\\Already"},
        ViewCase{"7-sp1-x64", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\X",
                 "HKLM\\SYSTEM\\CurrentControlSet\\Services\\X"},
        ViewCase{"7-sp1-x64", win::HKEY_CURRENT_USER, "Software\\ValdoroSys", "HKCU\\Software\\ValdoroSys"},
        ViewCase{"xp-x64", HKEY_LOCAL_MACHINE, "SOFTWARE\\ValdoroSys",
                 "HKLM\\SOFTWARE\\Wow6432Node\\ValdoroSys"},
        ViewCase{"xp-sp3", HKEY_LOCAL_MACHINE, "SOFTWARE\\ValdoroSys\\ValdoroDine",
                 "HKLM\\SOFTWARE\\ValdoroSys\\ValdoroDine"}));

TEST(RegistryView, RedirectionDoesNotShowUpInTheNativeViewOfA32BitPc) {
    testsupport::TempPc pc("xp-sp3");
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\ValdoroSys", true));
    // On a 32-bit profile no Wow6432Node copy appears for the key.
    EXPECT_FALSE(NativeKeyExists("HKLM\\SOFTWARE\\Wow6432Node\\ValdoroSys"));
}

} // namespace
