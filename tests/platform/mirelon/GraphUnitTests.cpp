// The DSP graph unit: what a graph file says reaches the signal, and a file it cannot take whole is
// refused with one line, keeping the graph it had.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "MirelonTestSupport.h"
#include "TempDir.h"
#include "fennick/QBString.h"
#include "log/CaptureSink.h"
#include "mirelon/Unit.h"

namespace {

using corvail::FourCC;
using mirelontest::Buffers;

std::string Graph(const std::string& boxes, const std::string& rest = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>boxes</key>" + boxes + rest +
         "</dict></plist>\n";
}

// A variable EQ box ('vugd' reaches its pre-gain) with the given extra keys.
std::string VolumeBox(const std::string& keys) {
  // The "parameters" entry ties the graph-wide code 'vugd' to number 7 in the box. It sets no
  // level: a box with just this entry plays at a gain of 1.0.
  return "<dict><key>name</key><string>MRVolume</string><key>subType</key><string>vrq2</string>"
         "<key>parameters</key><dict><key>vugd</key><integer>7</integer></dict>" +
         keys + "</dict>";
}

// Holds one graph unit and a temporary folder per test. A test writes a file, loads it by path and
// listens with Played, which initialises the unit again after Load has uninitialised it.
class GraphUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first, since the search by description below can only find registered
    // units.
    mirelon::RegisterDSPGraphUnit();
    mirelon::RegisterProductUnits();
    const MirelonComponentDescription d = mirelon::EffectDescription(FourCC("dspg"));
    ASSERT_EQ(MirelonComponentInstanceNew(MirelonComponentFindNext(nullptr, &d), &mUnit), 0);
  }
  void TearDown() override { MirelonComponentInstanceDispose(mUnit); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = mFolder + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
  }
  int32_t Load(const std::string& path) {
    // Returns the unit to its uninitialised state before the path is set. After a refusal it stays
    // uninitialised, until Played starts it on the graph it kept.
    MirelonUnitUninitialize(mUnit);
    QBStringRef text = QBStringCreateWithCString(nullptr, path.c_str(), kQBStringEncodingUTF8);
    // The property's value is the string reference itself, so its address and the size of a
    // reference are passed, not the characters. The created string belongs to this function and is
    // released whatever the status.
    const int32_t status =
        MirelonUnitSetProperty(mUnit, FourCC("dspg"), kMirelonScope_Global, 0, &text, sizeof(text));
    QBRelease(text);
    return status;
  }
  // What a sample of 1.0 on both channels comes out as, in place; from an input list into an
  // output list (a chain's stage) it must come out the same, the input untouched.
  float Played() {
    // -1 marks a failure, as no gain is negative and ASSERT cannot be used in a function returning
    // float. A second call without a Load in between initialises an already initialised unit,
    // which must also succeed.
    if (MirelonUnitInitialize(mUnit) != 0) return -1.0f;
    Buffers io(2, 1, 8 * 4);
    Buffers in(2, 1, 8 * 4);
    Buffers out(2, 1, 8 * 4);
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t f = 0; f < 8; ++f) io.Samples<float>(c)[f] = in.Samples<float>(c)[f] = 1.0f;
    const CorvailTimeStamp t = mirelontest::ZeroTime();
    if (MirelonUnitProcess(mUnit, nullptr, &t, 8, &io) != 0) return -1.0f;
    // Compares the last left sample with the first right one: the gain must be equal across
    // channels and steady over the cycle.
    EXPECT_FLOAT_EQ(io.F(0, 7), io.F(1, 0));
    const CorvailBufferList* inputs[1] = {&in};
    CorvailBufferList* outputs[1] = {&out};
    if (MirelonUnitProcessMultiple(mUnit, nullptr, &t, 8, 1, inputs, 1, outputs) != 0) return -1.0f;
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t f = 0; f < 8; ++f) {
        EXPECT_FLOAT_EQ(out.F(c, f), io.F(c, f));
        EXPECT_FLOAT_EQ(in.F(c, f), 1.0f);
      }
    }
    return io.F(1, 7);
  }

  const oxtest::TempDir mTemp{"mirelon-graph"};
  // Built from mTemp, so it must stay declared after it; members are initialised in order of
  // declaration.
  const std::string mFolder = mTemp.Path().string();
  MirelonUnit mUnit = nullptr;
};

TEST_F(GraphUnit, ABoxsGainInTheFileIsWhatTheOutputHears) {
  ASSERT_EQ(Load(Write("plain.dspg", Graph("<array>" + VolumeBox("") + "</array>"))), 0);
  EXPECT_FLOAT_EQ(Played(), 1.0f);
  ASSERT_EQ(Load(Write("quiet.dspg", Graph("<array>" + VolumeBox("<key>gain</key><real>-20</real>") + "</array>"))), 0);
  EXPECT_NEAR(Played(), 0.1f, 1e-6);
  // The box's own volume, reached through the graph's code, comes on top.
  ASSERT_EQ(MirelonUnitSetParameter(mUnit, FourCC("vugd"), kMirelonScope_Global, 0, -6.0f, 0), 0);
  // -6 dB is a factor of about 0.501, so the two volumes together give about 0.050.
  EXPECT_NEAR(Played(), 0.1f * std::pow(10.0f, -6.0f / 20.0f), 1e-6);
  // Gains of boxes in series multiply.
  const std::string two = "<array>" + VolumeBox("<key>gain</key><integer>6</integer>") +
                          "<dict><key>subType</key><string>fxgn</string><key>gain</key><real>-26</real></dict></array>";
  // 6 and -26 dB add up to -20 dB, a factor of 0.1. The -6 dB set on the previous graph must not
  // carry over, or this would come out near 0.05.
  ASSERT_EQ(Load(Write("two.dspg", Graph(two))), 0);
  EXPECT_NEAR(Played(), 0.1f, 1e-6);
}

TEST_F(GraphUnit, AGraphItCannotTakeIsRefusedWithOneLineAndTheOldOneStays) {
  const std::string quiet = Graph("<array>" + VolumeBox("<key>gain</key><real>-20</real>") + "</array>");
  // The graph that has to survive each refusal, recognisable by its output of 0.1.
  ASSERT_EQ(Load(Write("quiet.dspg", quiet)), 0);
  // The folder and the link are made here because the loop writes no file for cases with empty
  // text.
  mkdir((mFolder + "/folder.dspg").c_str(), 0700);
  // Reading this device to its end would never finish, so the unit has to refuse it by its kind
  // and not by its content.
  ASSERT_EQ(symlink("/dev/zero", (mFolder + "/zero.dspg").c_str()), 0);
  const std::string gain = "<key>gain</key>";
  // `why` is only a part of the expected message. The gain cases cover a value that is not a
  // number, an infinite one, a finite one far above the limit of 40, and one given as a string.
  // Box numbers in the messages count from 0.
  const struct {
    const char* name;
    std::string text;  // written unless empty
    const char* why;
  } cases[] = {
      {"absent.dspg", "", "cannot open"},
      {"folder.dspg", "", "not a regular file"},
      {"zero.dspg", "", "not a regular file"},
      {"truncated.dspg", quiet.substr(0, quiet.size() / 2), "line 2: unclosed token"},
      {"root.dspg", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "its root is not a dictionary"},
      {"nan.dspg", Graph("<array>" + VolumeBox(gain + "<real>nan</real>") + "</array>"),
       "box 0's \"gain\" is not a number of decibels from -120 to 40"},
      {"infinite.dspg", Graph("<array>" + VolumeBox(gain + "<real>+infinity</real>") + "</array>"), "box 0's \"gain\""},
      {"loud.dspg", Graph("<array>" + VolumeBox(gain + "<real>1e300</real>") + "</array>"), "box 0's \"gain\""},
      {"text_gain.dspg", Graph("<array>" + VolumeBox(gain + "<string>-20</string>") + "</array>"), "box 0's \"gain\""},
      {"boxes.dspg", Graph("<dict/>"), "its \"boxes\" is not an array"},
      {"box.dspg", Graph("<array><string>MRVolume</string></array>"), "box 0 is not a dictionary"},
      {"unit.dspg", Graph("<array><dict><key>subType</key><string>zzzz</string></dict></array>"),
       "box 0 names the sub-type 'zzzz', which no unit has"},
      {"box_parameters.dspg", Graph("<array>" + VolumeBox("") + "<dict><key>subType</key><string>fxgn</string>"
                                    "<key>parameters</key><array/></dict></array>"),
       "box 1's \"parameters\" is not a dictionary"},
      {"parameter.dspg", Graph("<array/>", "<key>parameters</key><dict><key>mspw</key><real>nan</real></dict>"),
       "the first value of parameter 'mspw' is not a finite number"},
  };
  for (const auto& c : cases) {
    const std::string path = c.text.empty() ? mFolder + "/" + c.name : Write(c.name, c.text);
    // A new sink for each case, so it holds only the lines logged by this load.
    logging::CaptureSink sink;
    EXPECT_NE(Load(path), 0) << c.name;
    const std::vector<logging::Record> lines = sink.InCategory("graph");
    // An ASSERT, since the checks below read the first line and need it to exist.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].type, logging::Type::Error);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the prefix and the path.
    EXPECT_EQ(lines[0].message.rfind("cannot use the DSP graph " + path + ": ", 0), 0u) << lines[0].message;
    EXPECT_NE(lines[0].message.find(c.why), std::string::npos) << lines[0].message;
    // Initialises and plays after every refusal; 0.1 shows that no part of the refused file has
    // replaced the kept graph.
    EXPECT_NEAR(Played(), 0.1f, 1e-6) << c.name << ": the graph it had plays on";
  }
}

}  // namespace
