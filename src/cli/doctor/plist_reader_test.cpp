#include "cli/doctor/plist_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/plist_fixture.h"

namespace tavolin::cli {
namespace {

using testing::plistBytes;

constexpr std::string_view key = "NativeMessagingUserLevelHosts";

// What a reading came to: "absent", "true", "false" or "error: <message>".
std::string outcome(std::string_view bytes) {
  auto read = readPlistBoolean(bytes, key);
  if (!read.ok()) return "error: " + read.error().message();
  switch (read.value()) {
    case PlistBoolean::absent:
      return "absent";
    case PlistBoolean::yes:
      return "true";
    case PlistBoolean::no:
      return "false";
  }
  return "?";
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

constexpr std::string_view listKey = "NativeMessagingBlocklist";

// What a reading of an array came to: "absent", "other: <kind>", its strings quoted in brackets
// and followed by " + N others" for its items of other kinds, or "error: <message>".
std::string arrayOutcome(std::string_view bytes, std::string_view name = listKey) {
  auto read = readPlistStrings(bytes, name);
  if (!read.ok()) return "error: " + read.error().message();
  const PlistStrings& found = read.value();
  switch (found.holds) {
    case PlistStrings::Holds::nothing:
      return "absent";
    case PlistStrings::Holds::other:
      return "other: " + found.otherKind;
    case PlistStrings::Holds::array:
      break;
  }
  std::string text = "[";
  for (const auto& item : found.strings) text += (text.size() > 1 ? ", \"" : "\"") + item + "\"";
  text += "]";
  if (found.otherItems > 0) text += " + " + std::to_string(found.otherItems) + " others";
  return text;
}

TEST(PlistReader, TheTopLevelKeyAsPythonsPlistlibWritesBothForms) {
  struct Case {
    std::string label;
    std::string value;     // a Python expression
    std::string expected;  // the outcome, or the start of an error's
  } cases[] = {
      {"false", "{'NativeMessagingUserLevelHosts': False}", "false"},
      {"true", "{'NativeMessagingUserLevelHosts': True}", "true"},
      {"empty", "{}", "absent"},
      {"other keys only",
       "{'ExtensionInstallForcelist': ['abc;https://x'], 'NativeMessagingBlocklist': ['*']}",
       "absent"},
      {"keys that begin or end like it",
       "{'NativeMessagingUserLevelHostsX': False, 'NativeMessagingUserLevel': False, "
       "'nativemessaginguserlevelhosts': False}",
       "absent"},
      {"in nested dictionaries only",
       "{'Outer': {'NativeMessagingUserLevelHosts': False}, "
       "'List': [{'NativeMessagingUserLevelHosts': False}, 'NativeMessagingUserLevelHosts']}",
       "absent"},
      {"among values of every kind",
       "{'A': 1, 'Big': 2**40, 'Negative': -3, 'Real': 1.5, 'Data': b'\\x00\\x01' * 40, "
       "'When': datetime.datetime(2024, 5, 6, 7, 8, 9), 'Text': 'Größe ✓', 'Größe': True, "
       "'Nested': {'NativeMessagingUserLevelHosts': True, 'Deeper': [[{'x': [1, 2]}]]}, "
       "'NativeMessagingUserLevelHosts': False, 'Zed': [], 'Zz': {}}",
       "false"},
      // Over 255 objects: object references two bytes wide.
      {"among many keys",
       "dict([('Key%03d' % i, i) for i in range(300)] + [('NativeMessagingUserLevelHosts', "
       "False)])",
       "false"},
      {"a string", "{'NativeMessagingUserLevelHosts': 'false'}",
       "error: \"NativeMessagingUserLevelHosts\" is a string, not a boolean"},
      {"an integer", "{'NativeMessagingUserLevelHosts': 0}",
       "error: \"NativeMessagingUserLevelHosts\" is an integer, not a boolean"},
      {"a dictionary", "{'NativeMessagingUserLevelHosts': {'x': False}}",
       "error: \"NativeMessagingUserLevelHosts\" is a dictionary, not a boolean"},
      {"top-level array", "[{'NativeMessagingUserLevelHosts': False}]",
       "error: the top level is an array, not a dictionary"},
  };
  std::vector<std::string> values;
  for (const auto& c : cases) values.push_back(c.value);
  const auto forms = plistBytes(values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_FALSE(forms[i].xml.empty() || forms[i].binary.empty()) << c.label;
    EXPECT_EQ(outcome(forms[i].xml), c.expected) << c.label << ", XML";
    EXPECT_EQ(outcome(forms[i].binary), c.expected) << c.label << ", binary";
  }
}

TEST(PlistReader, XmlAsPeopleAndOtherToolsWriteIt) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  struct Case {
    std::string label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"no declaration, no plist element",
       "<dict><key>NativeMessagingUserLevelHosts</key><false/></dict>", "false"},
      {"byte order mark and blanks",
       "\xEF\xBB\xBF\n  <plist version='1.0'>\n\t<dict>\r\n<key>NativeMessagingUserLevelHosts</key>"
       "\n<true/></dict></plist>\n",
       "true"},
      {"a boolean with an end tag",
       head + "<plist><dict><key>NativeMessagingUserLevelHosts</key><false></false></dict></plist>",
       "false"},
      {"entities, CDATA and a comment in the key",
       head + "<plist><dict><key>Native&#77;essaging<!-- c --><![CDATA[User]]>Level&#x48;osts</key>"
              "<false/></dict></plist>",
       "false"},
      {"an escaped key that only looks alike",
       head + "<plist><dict><key>NativeMessaging&amp;UserLevelHosts</key><false/></dict></plist>",
       "absent"},
      {"comments between the elements",
       head + "<!-- a --><plist><!-- b --><dict><!-- c --><key>NativeMessagingUserLevelHosts</key>"
              "<!-- d --><false/><!-- e --></dict><!-- f --></plist><!-- g -->",
       "false"},
      {"the last of a repeated key counts",
       head + "<plist><dict><key>NativeMessagingUserLevelHosts</key><false/>"
              "<key>NativeMessagingUserLevelHosts</key><true/></dict></plist>",
       "true"},
      {"nested, with markup-like text in strings",
       head + "<plist><dict><key>A</key><dict><key>NativeMessagingUserLevelHosts</key><false/>"
              "</dict><key>B</key><string>&lt;/dict&gt;<![CDATA[</dict><key>]]></string>"
              "<key>C</key><array><dict/><string/><array><false/></array></array></dict></plist>",
       "absent"},
      {"an empty dictionary", head + "<plist><dict/></plist>", "absent"},
      {"an empty key", "<plist><dict><key/><false/></dict></plist>", "absent"},
      // Refusals.
      {"not a property list", "NativeMessagingUserLevelHosts=false",
       "error: neither an XML nor a binary property list"},
      {"an HTML page", "<html><body>NativeMessagingUserLevelHosts</body></html>",
       "error: neither an XML nor a binary property list (it begins with <html>)"},
      {"a string at the top", "<plist><string>x</string></plist>",
       "error: the top level is a string, not a dictionary"},
      {"cut short in the dictionary", head + "<plist><dict><key>A</key><true/>",
       "error: the XML property list is cut short"},
      {"cut short after the value",
       head + "<plist><dict><key>NativeMessagingUserLevelHosts</key><false/></dict>",
       "error: the XML property list is cut short"},
      {"mismatched end tag", "<plist><dict><key>A</key><array><dict></array></dict></plist>",
       "error: the XML property list closes <dict> with </array>"},
      {"a key without a value",
       "<plist><dict><key>NativeMessagingUserLevelHosts</key></dict></plist>",
       "error: the XML property list has a dictionary key without a value"},
      {"two keys in a row", "<plist><dict><key>A</key><key>B</key><true/></dict></plist>",
       "error: the XML property list has <key> where a value belongs"},
      {"text where a key belongs",
       "<plist><dict>NativeMessagingUserLevelHosts<false/></dict></plist>",
       "error: the XML property list has text out of place"},
      {"an unknown entity", "<plist><dict><key>A&nbsp;</key><false/></dict></plist>",
       "error: the XML property list has a malformed entity"},
      {"an unknown value element", "<plist><dict><key>A</key><bool/></dict></plist>",
       "error: the XML property list has <bool> where a value belongs"},
      {"something after the end",
       "<plist><dict><key>NativeMessagingUserLevelHosts</key><false/></dict></plist><dict/>",
       "error: the XML property list goes on after its end"},
      {"a second top-level value", "<plist><dict/><dict/></plist>",
       "error: the XML property list holds more than one value"},
      {"an unclosed comment", "<plist><!-- <dict/></plist>",
       "error: the XML property list is cut short"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.label;
}

TEST(PlistReader, XmlNestingIsBoundedAndNeverRecursed) {
  const auto nested = [](std::size_t depth) {
    std::string text = "<plist><dict><key>A</key>";
    for (std::size_t i = 0; i < depth; ++i) text += "<array>";
    for (std::size_t i = 0; i < depth; ++i) text += "</array>";
    return text + "<key>NativeMessagingUserLevelHosts</key><false/></dict></plist>";
  };
  EXPECT_EQ(outcome(nested(512)), "false");
  EXPECT_EQ(outcome(nested(513)), "error: the XML property list nests too deeply");
  EXPECT_EQ(outcome(nested(200000)), "error: the XML property list nests too deeply");
}

TEST(PlistReader, ArraysOfStringsAsPythonsPlistlibWritesBothForms) {
  struct Case {
    std::string label;
    std::string value;     // a Python expression
    std::string expected;  // the outcome
  } cases[] = {
      {"names", "{'NativeMessagingBlocklist': ['*', 'com.tavolin.video_downloader_macos']}",
       "[\"*\", \"com.tavolin.video_downloader_macos\"]"},
      {"empty", "{'NativeMessagingBlocklist': [], 'Other': ['x']}", "[]"},
      {"other keys only", "{'NativeMessagingAllowlist': ['x'], 'NativeMessagingBlocklistX': ['y']}",
       "absent"},
      {"in nested containers only",
       "{'Outer': {'NativeMessagingBlocklist': ['x']}, 'List': [{'NativeMessagingBlocklist': "
       "['y']}, 'NativeMessagingBlocklist']}",
       "absent"},
      {"items of other kinds are passed over",
       "{'NativeMessagingBlocklist': ['a', 1, True, 2.5, b'e', {'b': 'c'}, ['d'], "
       "datetime.datetime(2024, 5, 6, 7, 8, 9), 'z']}",
       "[\"a\", \"z\"] + 7 others"},
      // UTF-16 in the binary form.
      {"text beyond ASCII", "{'NativeMessagingBlocklist': ['Größe ✓', '\\U0001F600 x', '']}",
       "[\"Größe ✓\", \"\U0001F600 x\", \"\"]"},
      {"text that looks like markup",
       "{'NativeMessagingBlocklist': ['</array>&<string>', '  spaced\\tout  ']}",
       "[\"</array>&<string>\", \"  spaced\tout  \"]"},
      // Over 14 items: the length follows the marker; over 255 objects: references two bytes
      // wide.
      {"among many keys, with many items",
       "dict([('Key%03d' % i, i) for i in range(300)] + [('NativeMessagingBlocklist', "
       "['h%02d' % i for i in range(16)])])",
       "[\"h00\", \"h01\", \"h02\", \"h03\", \"h04\", \"h05\", \"h06\", \"h07\", \"h08\", \"h09\", "
       "\"h10\", \"h11\", \"h12\", \"h13\", \"h14\", \"h15\"]"},
      {"a string", "{'NativeMessagingBlocklist': '*'}", "other: a string"},
      {"a boolean", "{'NativeMessagingBlocklist': True}", "other: a boolean"},
      {"a dictionary", "{'NativeMessagingBlocklist': {'0': '*'}}", "other: a dictionary"},
      {"top-level array", "[{'NativeMessagingBlocklist': ['*']}]",
       "error: the top level is an array, not a dictionary"},
  };
  std::vector<std::string> values;
  for (const auto& c : cases) values.push_back(c.value);
  const auto forms = plistBytes(values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_FALSE(forms[i].xml.empty() || forms[i].binary.empty()) << c.label;
    EXPECT_EQ(arrayOutcome(forms[i].xml), c.expected) << c.label << ", XML";
    EXPECT_EQ(arrayOutcome(forms[i].binary), c.expected) << c.label << ", binary";
  }
}

// The bounds hold in both forms alike: the items of any kind are counted, and a string's bytes
// are counted in UTF-8, after XML's entities are replaced and the binary form's UTF-16 converted.
TEST(PlistReader, AnArrayIsReadWithinItsBounds) {
  const std::string items = std::to_string(maxPlistArrayItems);
  const std::string bytes = std::to_string(maxPlistStringSize);
  const std::string tooMany =
      "error: the array under \"NativeMessagingBlocklist\" has more than " + items + " items";
  const std::string tooLong =
      "error: the array under \"NativeMessagingBlocklist\" holds a string "
      "of more than " +
      bytes + " bytes";
  struct Case {
    std::string label;
    std::string list;      // a Python expression
    std::string expected;  // the outcome, or its start
  } cases[] = {
      {"as many items as the bound", "['n%04d' % i for i in range(" + items + ")]", "[\"n0000\", "},
      {"one item more", "['n%04d' % i for i in range(" + items + " + 1)]", tooMany},
      {"one item more, of another kind", "['n%04d' % i for i in range(" + items + ")] + [1]",
       tooMany},
      {"a string as long as the bound", "['a' * " + bytes + "]", "[\"aaaa"},
      {"a string one byte longer", "['x', 'a' * (" + bytes + " + 1)]", tooLong},
      {"ampersands, escaped in XML", "['&' * " + bytes + "]", "[\"&&&&"},
      {"three-byte characters to the bound",
       "['€' * (" + bytes + " // 3) + 'a' * (" + bytes + " % 3)]", "[\"€€€"},
      {"three-byte characters past it", "['€' * (" + bytes + " // 3 + 1)]", tooLong},
  };
  std::vector<std::string> values;
  for (const auto& c : cases) values.push_back("{'NativeMessagingBlocklist': " + c.list + "}");
  const auto forms = plistBytes(values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Case& c = cases[i];
    for (const std::string* form : {&forms[i].xml, &forms[i].binary}) {
      const std::string result = arrayOutcome(*form);
      EXPECT_TRUE(startsWith(result, c.expected))
          << c.label << (form == &forms[i].xml ? ", XML: " : ", binary: ") << result.substr(0, 80);
    }
  }
}

TEST(PlistReader, XmlArraysAsPeopleAndOtherToolsWriteThem) {
  const auto under = [](const std::string& value) {
    return "<plist><dict><key>NativeMessagingBlocklist</key>" + value + "</dict></plist>";
  };
  const auto nestedItem = [&](std::size_t depth) {
    std::string item;
    for (std::size_t i = 0; i < depth; ++i) item += "<array>";
    for (std::size_t i = 0; i < depth; ++i) item += "</array>";
    return under("<array><string>a</string>" + item + "</array>");
  };
  struct Case {
    std::string label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"entities, CDATA, comments and an empty string",
       under("<array>\n  <string>a</string><!-- c -->\n  <string>b&#x41;&lt;<![CDATA[<c>]]>"
             "<!-- d -->&amp;</string>\n  <string/><string></string>\n</array>"),
       "[\"a\", \"bA<<c>&\", \"\", \"\"]"},
      {"an empty array", under("<array/>"), "[]"},
      {"an array with an end tag and nothing in it", under("<array> <!-- none --> </array>"), "[]"},
      {"the last of a repeated key counts",
       "<dict><key>NativeMessagingBlocklist</key><array><string>x</string></array>"
       "<key>NativeMessagingBlocklist</key><array><string>y</string></array></dict>",
       "[\"y\"]"},
      {"a repeated key that ends on another kind",
       "<dict><key>NativeMessagingBlocklist</key><array><string>x</string></array>"
       "<key>NativeMessagingBlocklist</key><true/></dict>",
       "other: a boolean"},
      {"nested to the bound", nestedItem(511), "[\"a\"] + 1 others"},
      // Refusals.
      {"nested past the bound", nestedItem(512), "error: the XML property list nests too deeply"},
      {"text between the items", under("<array>x<string>a</string></array>"),
       "error: the XML property list has text out of place"},
      // A document type belongs before the first element only.
      {"a document type among the items", under("<array><string>a</string><!DOCTYPE x></array>"),
       "error: the XML property list has text out of place"},
      {"markup inside a string", under("<array><string>a<b/></string></array>"),
       "error: the XML property list has markup inside a string"},
      {"an unknown item element", under("<array><bool/></array>"),
       "error: the XML property list has <bool> where a value belongs"},
      {"a key among the items", under("<array><key>a</key></array>"),
       "error: the XML property list has <key> where a value belongs"},
      {"a mismatched end tag", under("<array><string>a</string></dict>"),
       "error: the XML property list closes <array> with </dict>"},
      {"an unknown entity", under("<array><string>&nbsp;</string></array>"),
       "error: the XML property list has a malformed entity"},
      {"cut short in a string", "<dict><key>NativeMessagingBlocklist</key><array><string>a",
       "error: the XML property list is cut short"},
      // The document is read whole, whatever the array's verdict.
      {"something after the end", under("<array/>") + "<dict/>",
       "error: the XML property list goes on after its end"},
  };
  for (const auto& c : cases) EXPECT_EQ(arrayOutcome(c.text), c.expected) << c.label;
}

// ---- Binary property lists built byte by byte, for what plistlib never writes ----

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// An ASCII string object (or one of other bytes, marked ASCII).
std::string ascii(std::string_view text) {
  std::string object;
  if (text.size() < 15) {
    object += static_cast<char>(0x50 | text.size());
  } else if (text.size() < 256) {
    object += "\x5F\x10";
    object += static_cast<char>(text.size());
  } else {
    object += "\x5F\x11";
    appendBigEndian(object, text.size(), 2);
  }
  return object + std::string(text);
}

// A UTF-16 string object of ASCII text.
std::string utf16(std::string_view text) {
  std::string object = "\x6F\x10";
  object += static_cast<char>(text.size());
  for (char c : text) object += std::string("\0", 1) + c;
  return object;
}

// A UTF-16 string object of the units given.
std::string units(std::initializer_list<std::uint16_t> text) {
  std::string object(1, static_cast<char>(0x60 | text.size()));
  for (std::uint16_t unit : text) appendBigEndian(object, unit, 2);
  return object;
}

// An array object of one-byte references.
std::string array(const std::vector<int>& items) {
  std::string object;
  if (items.size() < 15) {
    object += static_cast<char>(0xA0 | items.size());
  } else {
    object += "\xAF\x11";
    appendBigEndian(object, items.size(), 2);
  }
  for (int ref : items) object += static_cast<char>(ref);
  return object;
}

// A dictionary object of one-byte references.
std::string dictionary(std::initializer_list<int> keys, std::initializer_list<int> values) {
  std::string object(1, static_cast<char>(0xD0 | keys.size()));
  for (int ref : keys) object += static_cast<char>(ref);
  for (int ref : values) object += static_cast<char>(ref);
  return object;
}

const std::string yes = "\x09";
const std::string no = "\x08";

struct Layout {
  std::size_t tableStart = 0;
  std::size_t size = 0;
};

// "bplist00", the objects, a table of two-byte offsets and the trailer (one-byte references).
std::string binary(const std::vector<std::string>& objects, std::uint64_t top = 0,
                   Layout* layout = nullptr) {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::size_t table = out.size();
  for (std::size_t offset : offsets) appendBigEndian(out, offset, 2);
  out += std::string(6, '\0');
  out += "\x02\x01";
  appendBigEndian(out, objects.size(), 8);
  appendBigEndian(out, top, 8);
  appendBigEndian(out, table, 8);
  if (layout) *layout = {table, out.size()};
  return out;
}

TEST(PlistReader, BinaryKeysAndValuesByTheirKind) {
  const std::string k(key);
  struct Case {
    std::string label;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"an ASCII key", binary({dictionary({1}, {2}), ascii(k), no}), "false"},
      {"a UTF-16 key", binary({dictionary({1}, {2}), utf16(k), no}), "false"},
      {"a UTF-16 key that differs in one unit",
       binary({dictionary({1}, {2}), utf16("NativeMessagingUserLevelHostz"), no}), "absent"},
      {"the top-level object last", binary({ascii(k), yes, dictionary({0}, {1})}, 2), "true"},
      {"the last of a repeated key counts", binary({dictionary({1, 1}, {2, 3}), ascii(k), no, yes}),
       "true"},
      {"keys that are no strings are passed over",
       binary({dictionary({1, 2}, {3, 4}), "\x10\x05", ascii(k), yes, no}), "false"},
      {"a key's length running into the offset table",
       binary({dictionary({2}, {1}), yes, "\x5F\x10\x1DNative"}), "absent"},
      {"an empty dictionary", binary({"\xD0"}), "absent"},
      {"a boolean at the top", binary({yes}),
       "error: the top level is a boolean, not a dictionary"},
      {"a UID under the key", binary({dictionary({1}, {2}), ascii(k), "\x80\x01"}),
       "error: \"NativeMessagingUserLevelHosts\" is a UID, not a boolean"},
      {"null under the key", binary({dictionary({1}, {2}), ascii(k), std::string(1, '\0')}),
       "error: \"NativeMessagingUserLevelHosts\" is null, not a boolean"},
      // Refusals.
      {"a key reference out of range", binary({dictionary({7}, {2}), ascii(k), no}),
       "error: the binary property list refers to a missing object"},
      {"a value reference out of range", binary({dictionary({1}, {7}), ascii(k), no}),
       "error: the binary property list refers to a missing object"},
      {"the top-level reference out of range", binary({dictionary({1}, {2}), ascii(k), no}, 3),
       "error: the binary property list's trailer names no top-level object"},
      {"a dictionary claiming 2^64-1 entries",
       binary({"\xDF\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01\x02", ascii(k), no}),
       "error: the binary property list is cut short or points outside itself"},
      {"a dictionary's entries running into the offset table",
       binary({ascii(k), no, std::string("\xD5\x00\x01", 3)}, 2),
       "error: the binary property list is cut short or points outside itself"},
      {"a length that is no integer", binary({"\xDF\x50\x01\x02", ascii(k), no}),
       "error: the binary property list gives a length that is not an integer"},
      {"a 16-byte length", binary({"\xDF\x14\x01\x02", ascii(k), no}),
       "error: the binary property list gives a length that is not an integer"},
      {"an unknown version", "bplist15" + binary({dictionary({1}, {2}), ascii(k), no}).substr(8),
       "error: a binary property list of a version this reader does not know"},
      {"only the header", "bplist00",
       "error: the binary property list is cut short or points outside itself"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.label;
}

TEST(PlistReader, BinaryTrailerAndOffsetsThatPointOutside) {
  Layout layout;
  const std::string good = binary({dictionary({1}, {2}), ascii(key), no}, 0, &layout);
  ASSERT_EQ(outcome(good), "false");
  const std::size_t trailer = layout.size - 32;
  struct Patch {
    std::string label;
    std::size_t at;
    std::string bytes;
    std::string expected;
  } patches[] = {
      {"offset width 0", trailer + 6, std::string(1, '\0'),
       "error: the binary property list's trailer gives an impossible width"},
      {"reference width 9", trailer + 7, "\x09",
       "error: the binary property list's trailer gives an impossible width"},
      {"no objects", trailer + 8, std::string(8, '\0'),
       "error: the binary property list's trailer names no top-level object"},
      {"more objects than the table holds", trailer + 8, "\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
       "error: the binary property list is cut short or points outside itself"},
      {"the table inside the header", trailer + 24, std::string("\0\0\0\0\0\0\0\x04", 8),
       "error: the binary property list is cut short or points outside itself"},
      {"the table past the trailer", trailer + 24, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0",
       "error: the binary property list is cut short or points outside itself"},
      {"an object inside the offset table", layout.tableStart + 2,
       std::string(1, '\0') + static_cast<char>(layout.tableStart),
       "error: the binary property list is cut short or points outside itself"},
      {"an object inside the header", layout.tableStart, std::string("\0\x03", 2),
       "error: the binary property list is cut short or points outside itself"},
  };
  for (const auto& p : patches) {
    std::string bytes = good;
    bytes.replace(p.at, p.bytes.size(), p.bytes);
    EXPECT_EQ(outcome(bytes), p.expected) << p.label;
  }
}

TEST(PlistReader, BinaryArraysByTheirItems) {
  const std::string k(listKey);
  const std::string longest(maxPlistStringSize, 'a');
  const auto refs = [](std::size_t count, int ref) { return std::vector<int>(count, ref); };
  struct Case {
    std::string label;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"ASCII and UTF-16 items",
       binary({dictionary({1}, {2}), ascii(k), array({3, 4}), ascii("*"), utf16("com.x")}),
       "[\"*\", \"com.x\"]"},
      {"a surrogate pair, and lone surrogates as U+FFFD",
       binary({dictionary({1}, {2}), ascii(k), array({3}),
               units({0xD83D, 0xDE00, 0xD800, 0x0041, 0xDC00})}),
       "[\"\U0001F600\uFFFDA\uFFFD\"]"},
      {"a high surrogate at the end",
       binary({dictionary({1}, {2}), ascii(k), array({3}), units({0x0041, 0xDBFF})}),
       "[\"A\uFFFD\"]"},
      {"bytes beyond ASCII kept as they are",
       binary({dictionary({1}, {2}), ascii(k), array({3}), ascii("\xC3\xA9\xFF")}),
       "[\"\xC3\xA9\xFF\"]"},
      {"items of other kinds",
       binary({dictionary({1}, {2}), ascii(k), array({3, 0, 4, 2}), yes, "\x10\x05"}),
       "[] + 4 others"},
      // One object named as often as the bound allows still counts each time.
      {"one long string named by every item",
       binary({dictionary({1}, {2}), ascii(k), array(refs(maxPlistArrayItems, 3)), ascii(longest)}),
       "[\"" + longest + "\", \""},
      {"a set", binary({dictionary({1}, {2}), ascii(k), "\xC1\x01"}), "other: a set"},
      {"a UID", binary({dictionary({1}, {2}), ascii(k), "\x80\x01"}), "other: a UID"},
      // Refusals.
      {"one item more than the bound",
       binary({dictionary({1}, {2}), ascii(k), array(refs(maxPlistArrayItems + 1, 3)), ascii("x")}),
       "error: the array under \"NativeMessagingBlocklist\" has more than " +
           std::to_string(maxPlistArrayItems) + " items"},
      {"a string one byte over the bound",
       binary({dictionary({1}, {2}), ascii(k), array({3}), ascii(longest + "a")}),
       "error: the array under \"NativeMessagingBlocklist\" holds a string of more than " +
           std::to_string(maxPlistStringSize) + " bytes"},
      {"an array claiming 2^64-1 items",
       binary({dictionary({1}, {2}), ascii(k), "\xAF\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x03"}),
       "error: the binary property list is cut short or points outside itself"},
      {"items running into the offset table",
       binary({dictionary({1}, {2}), ascii(k), std::string("\xA9\x01\x01", 3)}),
       "error: the binary property list is cut short or points outside itself"},
      {"an item reference out of range", binary({dictionary({1}, {2}), ascii(k), array({9})}),
       "error: the binary property list refers to a missing object"},
      {"a string item running into the offset table",
       binary({dictionary({1}, {2}), ascii(k), array({3}),
               "\x5F\x10\x40"
               "ab"}),
       "error: the binary property list is cut short or points outside itself"},
      {"a UTF-16 item running into the offset table",
       binary({dictionary({1}, {2}), ascii(k), array({3}), std::string("\x63\x00\x41", 3)}),
       "error: the binary property list is cut short or points outside itself"},
  };
  for (const auto& c : cases) {
    const std::string result = arrayOutcome(c.bytes);
    EXPECT_TRUE(startsWith(result, c.expected)) << c.label << ": " << result.substr(0, 200);
  }
}

// Every shortened or damaged copy of a real file: a reason or an answer, never a crash (the
// sanitizer builds run this too), and a cut file is never taken for a complete one.
TEST(PlistReader, DamagedFilesGiveAReason) {
  const std::string value =
      "{'A': [1, 2.5, 'x' * 20, b'y' * 20], 'NativeMessagingUserLevelHosts': False, "
      "'B': {'NativeMessagingUserLevelHosts': True}, 'Größe': 'ü'}";
  const auto forms = plistBytes({value});
  for (const std::string& bytes : {forms[0].xml, forms[0].binary}) {
    ASSERT_EQ(outcome(bytes), "false");
    ASSERT_EQ(arrayOutcome(bytes, "A"), "[\"" + std::string(20, 'x') + "\"] + 3 others");
    // Cut anywhere before the end of its last element.
    const std::size_t complete =
        bytes.starts_with("<") ? bytes.rfind("</plist>") + 8 : bytes.size();
    for (std::size_t size = 0; size < complete; ++size) {
      const std::string_view cut = std::string_view(bytes).substr(0, size);
      for (const std::string& result : {outcome(cut), arrayOutcome(cut, "A")}) {
        EXPECT_TRUE(startsWith(result, "error: ") && result.size() > 7)
            << size << " of " << bytes.size() << " bytes: " << result;
      }
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      for (int change : {0x01, 0x80, 0xFF}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ change);
        const std::string result = outcome(damaged);
        EXPECT_TRUE(result == "false" || result == "true" || result == "absent" ||
                    (startsWith(result, "error: ") && result.size() > 7))
            << "byte " << at << ": " << result;
        const std::string items = arrayOutcome(damaged, "A");
        EXPECT_TRUE(items == "absent" || startsWith(items, "[") || startsWith(items, "other: ") ||
                    (startsWith(items, "error: ") && items.size() > 7))
            << "byte " << at << ": " << items;
      }
    }
  }
}

}  // namespace
}  // namespace tavolin::cli
