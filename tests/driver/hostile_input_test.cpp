// Whole runs of the kestrane executable on inputs that no physics allows, under a
// private PVM daemon: the master ends at start-up with the input check's message and
// status, and no slave, table or result is started or written.
#include <gtest/gtest.h>

#include "driver/pvm_support.h"

namespace {
TEST(HostileInputRun, EndsBeforeAnySlaveStartsWithTheMessageAndStatus504) {
  PrivateDaemon daemon;
  const std::string silicon = "XTal 2 6 0 0 0 15\n";
  struct Case {
    const char* what;
    std::string extra;  // added after a good input: a later value replaces the earlier
    std::string message;
  } cases[] = {
      {"dose", "Dose 1e308\n", "Dose 1e+308 in bad.in lies outside its range"},
      {"beam angles", "Tha 1e308 Phi -1e308\n", "Tha 1e+308 in bad.in lies outside its range"},
      {"divergence", "Divergence 1e308 DivType 99\n", "Divergence 1e+308 in bad.in"},
      {"damage model", "KinchinPeaseConstant -1e308\n", "KinchinPeaseConstant -1e+308 in bad.in"},
      {"negative energy", "ENERGY -10000\n",
       "ENERGY -10000 in bad.in lies outside its range: above 0 and below 82540418.52 eV\n"},
      {"temperature", "Temperature -300\n", "Temperature -300 in bad.in"},
      {"layer kind", "Amorphous 99\n", "Amorphous 99 in bad.in"},
      {"lattice edge", "LatticeParameter 1e-5 5.431 5.431\n", "LatticeParameter 1e-05 in bad.in"},
      {"layer without sites", "XMax 10 NextLayer XMin 10 XMax 20 NextLayer XMin 20 " + silicon,
       "# Error: ReadInputFile, layer 2 has no basis sites"},
      {"Gaussian spread", "ENERGY 8e6 EnergySpread 2 EnergySigma 1e5\n",
       "# Error: ReadInputFile, case 1: a projectile atom starts with up to 8.5e+06 eV (ENERGY "
       "plus 5 standard deviations of the Gaussian spread), beyond the nuclear tables"},
  };
  WriteFile(daemon.Work + "/load", "localhost 2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(daemon.Work + "/bad.in", BoronInSilicon(5, c.extra));
    const RunResult run = daemon.Run({"bad.in"});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Status, 504 % 256);
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out.find("# Starting"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find("# Creating"), std::string::npos) << run.Err;
    EXPECT_FALSE(FileExists(daemon.Work + "/Dbad.in"));
    EXPECT_TRUE(daemon.WaitUntilNoTask());
  }
  EXPECT_FALSE(FileExists(daemon.Work + "/Total_time"));
}
}  // namespace
