/*
 * Pins down the command-line parser: parseFlags turns an argument list into a flags record of url,
 * txHash, from and network, and writes to the error sink only on an error or a help request. Both
 * of those return a failed result with the record emptied and print usage text that must match a
 * fixture file byte for byte. Options take one or two dashes and a value after '=' or in the next
 * argument. Parsing stops at the first non-option, or after a '--', which it consumes.
 */
#include "options/flags.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tollcaller::options {
namespace {

// The usage text, byte for byte; the end-to-end tests read the same file.
std::string usageFixture() {
  // The path is fixed at build time through TOLLCALLER_SOURCE_DIR. If the file cannot be opened,
  // the stream reads nothing and the fixture is empty, so the usage comparisons fail rather than
  // the load.
  std::ifstream in(TOLLCALLER_SOURCE_DIR "/tests/fixtures/usage.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Read once during static initialisation and shared by every test that compares printed usage.
const std::string usage = usageFixture();

TEST(Usage, ListsTheOptionsByNameWithTheirDefaults) { EXPECT_EQ(usageText(), usage); }

TEST(ParseFlags, NoArgumentsGiveTheDefaultsAndPrintNothing) {
  base::StringSink err;
  base::Result<flags> r = parseFlags({}, err);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.url, "http://127.0.0.1:8787/v1/paid/research");
  EXPECT_EQ(r.value.txHash, "");
  EXPECT_EQ(r.value.from, "");
  EXPECT_EQ(r.value.network, "arc");
  EXPECT_EQ(err.text(), "");
}

TEST(ParseFlags, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    flags want;
  };
  // Each expected record lists url, txHash, from and network in that order. d is the default url,
  // used wherever the arguments leave it alone.
  const std::string d = defaultEndpoint;
  const Case cases[] = {
      // one or two dashes, "=" or the next argument
      {{"-url", "X"}, {"X", "", "", "arc"}},
      {{"--url", "X"}, {"X", "", "", "arc"}},
      {{"-url=X"}, {"X", "", "", "arc"}},
      {{"--url=X"}, {"X", "", "", "arc"}},
      {{"--tx-hash", "0xTX", "-from=0xME", "--network=", "-url", "u"}, {"u", "0xTX", "0xME", ""}},
      // the value after "=" is everything after the first "="
      {{"-url=a=b=", "-from="}, {"a=b=", "", "", "arc"}},
      // the next argument is the value, whatever it looks like
      {{"-url", "-from"}, {"-from", "", "", "arc"}},
      {{"-url", "--"}, {"--", "", "", "arc"}},
      {{"-url", ""}, {"", "", "", "arc"}},
      {{"-url="}, {"", "", "", "arc"}},
      // values are kept verbatim
      {{"-tx-hash", "  ", "-from", " a\tb "}, {d, "  ", " a\tb ", "arc"}},
      // the last occurrence wins
      {{"-from", "a", "-from", "b"}, {d, "", "b", "arc"}},
      // parsing stops at the first argument that is not an option...
      {{"extra", "-url", "X"}, {d, "", "", "arc"}},
      {{"-url", "X", "-", "-from", "a"}, {"X", "", "", "arc"}},
      {{"-url", "X", "", "-from", "a"}, {"X", "", "", "arc"}},
      // ...and after "--", which it consumes
      {{"-url", "X", "--", "-bogus"}, {"X", "", "", "arc"}},
      {{"--", "-url", "X"}, {d, "", "", "arc"}},
  };
  for (const Case& c : cases) {
    base::StringSink err;
    base::Result<flags> r = parseFlags(c.args, err);
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    // The message after the assertion is evaluated only when it fails, that is, only when an error
    // is present.
    ASSERT_TRUE(r.ok()) << shown << ": " << r.error->message();
    EXPECT_EQ(r.value.url, c.want.url) << shown;
    EXPECT_EQ(r.value.txHash, c.want.txHash) << shown;
    EXPECT_EQ(r.value.from, c.want.from) << shown;
    EXPECT_EQ(r.value.network, c.want.network) << shown;
    EXPECT_EQ(err.text(), "") << shown;
  }
}

TEST(ParseFlags, ErrorsPrintTheMessageAndTheUsageAndEmptyTheRecord) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-url"}, "flag needs an argument: -url"},
      {{"--tx-hash"}, "flag needs an argument: -tx-hash"},
      {{"-from", "a", "-network"}, "flag needs an argument: -network"},
      {{"-URL=x"}, "flag provided but not defined: -URL"},
      {{"--bogus"}, "flag provided but not defined: -bogus"},
      {{"--bogus=1=2"}, "flag provided but not defined: -bogus"},
      {{"-url", "X", "-x", "-url", "Y"}, "flag provided but not defined: -x"},
      {{"---url=x"}, "bad flag syntax: ---url=x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"-url", "X", "--=", "-from", "a"}, "bad flag syntax: --="},
  };
  for (const Case& c : cases) {
    base::StringSink err;
    base::Result<flags> r = parseFlags(c.args, err);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error->message(), c.message);
    // Parse errors carry no underlying cause.
    EXPECT_EQ(r.error->cause(), nullptr);
    // The sink gets the message, a newline, and then the full usage text exactly as in the
    // fixture.
    EXPECT_EQ(err.text(), c.message + "\n" + usage);
    // On failure the record is emptied, not left at the defaults, so network is empty rather than
    // its default.
    EXPECT_EQ(r.value.url, "") << c.message;
    EXPECT_EQ(r.value.network, "") << c.message;
  }
}

TEST(ParseFlags, HelpPrintsOnlyTheUsage) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"--help=yes"}, {"-h="}, {"-url", "X", "-h"}}) {
    base::StringSink err;
    base::Result<flags> r = parseFlags(args, err);
    // Help is reported as a failure with its own message, even after a valid option and even with
    // an '=' value. The sink gets only the usage, with no message line.
    ASSERT_FALSE(r.ok()) << args.back();
    EXPECT_EQ(r.error->message(), "flag: help requested");
    EXPECT_EQ(err.text(), usage) << args.back();
    EXPECT_EQ(r.value.url, "");
  }
}

TEST(ParseFlags, NamesMatchExactly) {
  // Help is recognised only by its exact names; "-Help" is just an unknown option.
  base::StringSink err;
  base::Result<flags> r = parseFlags({"-Help"}, err);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message(), "flag provided but not defined: -Help");
}

}  // namespace
}  // namespace tollcaller::options
