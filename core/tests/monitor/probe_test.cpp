// Probe output sections, operating-system name and the service recognisers.
#include "monitor/probe.hpp"

#include <gtest/gtest.h>

#include "fixture_file.hpp"

namespace corvane {
namespace {

// Checks the path from probe script to detected services without a remote host. Section parsing
// turns raw output into a map from section name to text; the operating-system parser reads one
// section's text, and the service recognisers take the whole map. Most inputs are built inline,
// while a shared fixture file stands for a complete probe run and feeds both the parser and the
// recognisers.
TEST(ProbeScript, IsTheFixedScriptFedToBash) {
  // The exact length pins the whole script, so an edit that adds or removes a character must
  // update this number too.
  EXPECT_EQ(PROBE_SCRIPT.size(), 527u);
  EXPECT_TRUE(PROBE_SCRIPT.starts_with("cat << 'CORVANE_PROBE_EOF' | bash\n"));
  EXPECT_TRUE(PROBE_SCRIPT.ends_with("\nCORVANE_PROBE_EOF\n"));
  // The doubled backslashes make this search for a backslash followed by t, not a real tab: the
  // script carries the escape and docker expands it when it formats each line.
  EXPECT_NE(PROBE_SCRIPT.find("'{{.ID}}\\t{{.Names}}\\t{{.Status}}\\t{{.Image}}'"), std::string_view::npos);
}

TEST(ParseSections, CutsAtMarkers) {
  const auto s = parse_sections(fixture("probe_output.txt"));
  EXPECT_EQ(s.size(), 5u);
  // The banner comes before the first marker, so it must not turn up as a section name.
  EXPECT_FALSE(s.contains("Welcome banner printed by a login script"));
  EXPECT_EQ(s.at("SERVICES"), "cron.service\ndbus.service\nnginx.service\nssh.service");
  EXPECT_TRUE(s.at("OS").starts_with("PRETTY_NAME="));
}

TEST(ParseSections, EdgeCases) {
  // Lines before the first marker are dropped; a repeated name replaces the earlier text;
  // blanks around a marker do not matter; an empty name is a name; lines inside keep their blanks.
  const auto s = parse_sections(
      "junk\n===CORVANE:A===\nfirst\n  ===CORVANE:B===  \n  x  \n  y\n===CORVANE:A===\nsecond\n"
      "===CORVANE:===\nanon\n===CORVANE:=\nnot a marker\n");
  // The three names are A, B and the empty one; the second A adds no entry.
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.at("A"), "second");
  // Only the outer ends of a section are trimmed: the blanks before x go, while those after x and
  // before y stay.
  EXPECT_EQ(s.at("B"), "x  \n  y");
  // The last marker-like line lacks the closing three equals signs, so it stays as text of the
  // open section.
  EXPECT_EQ(s.at(""), "anon\n===CORVANE:=\nnot a marker");
  EXPECT_TRUE(parse_sections("").empty());
  EXPECT_TRUE(parse_sections("no markers at all\n").empty());
}

TEST(OsInfo, FromOsReleaseLines) {
  struct Case {
    const char* label;
    const char* section;
    // nullopt means no usable key was found; an empty string means a key was present with an empty
    // value, which still beats NAME.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"pretty name wins", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"name and version", "NAME='Alpine Linux'\nVERSION=\"3.19\"\n", "Alpine Linux 3.19"},
      {"name alone", "NAME=Arch\nID=arch\n", "Arch"},
      {"later line replaces", "NAME=A\nNAME=B\n", "B"},
      {"empty value counts", "PRETTY_NAME=\"\"\nNAME=X\n", ""},
      {"indented keys", "  PRETTY_NAME=\"Ubuntu 24.04 LTS\"  \n", "Ubuntu 24.04 LTS"},
      {"none of the keys", "ID=debian\nVERSION_ID=12\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_os_info(c.section), c.expected);
  }
  // A lone quote is both first and last character, yet it is not a pair, so it is kept.
  EXPECT_EQ(unquote_os_value("NAME=\"", "NAME="), "\"");
  // Quotes of different kinds are not a pair either, and both stay.
  EXPECT_EQ(unquote_os_value("NAME='x\"", "NAME="), "'x\"");
  EXPECT_EQ(unquote_os_value("ID=x", "NAME="), std::nullopt);
}

ProbeSections sections(std::initializer_list<std::pair<const char*, const char*>> items) {
  ProbeSections s;
  // Assignment through the index means a repeated name keeps its last text, as in parse_sections.
  for (auto [k, v] : items) s[k] = v;
  return s;
}

TEST(Classifiers, DetectAndMetrics) {
  using K = ServiceKind;
  struct Case {
    const char* label;
    ProbeSections sections;
    // Order counts in the comparison: kinds come out in a fixed order, whatever the order of the
    // input sections.
    std::vector<K> kinds;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"empty docker section", sections({{"DOCKER", ""}}), {}},
      {"nginx service", sections({{"SERVICES", "nginx.service"}}), {K::Nginx}},
      {"nginx process", sections({{"PROCESS", "root 1 nginx: master"}}), {K::Nginx}},
      {"postgresql service", sections({{"SERVICES", "postgresql@16-main.service"}}), {K::Postgresql}},
      {"5432 as a plain substring", sections({{"LISTEN", "LISTEN 0 128 0.0.0.0:15432"}}), {K::Postgresql}},
      {"redis port", sections({{"LISTEN", "127.0.0.1:6379"}}), {K::Redis}},
      {"redis process", sections({{"PROCESS", "redis 5 /usr/bin/redis-server *:6380"}}), {K::Redis}},
      {"node process", sections({{"PROCESS", "app 9 node server.js"}}), {K::Nodejs}},
      {"node path", sections({{"PROCESS", "app 9 /usr/bin/node"}}), {K::Nodejs}},
      {"nodemon alone is not node", sections({{"PROCESS", "app 9 nodemon"}}), {}},
      {"case-sensitive", sections({{"SERVICES", "NGINX.service"}}), {}},
      {"all, in fixed order",
       sections({{"PROCESS", "node x redis"}, {"SERVICES", "postgresql nginx"}, {"DOCKER", "a\tb\tUp"}}),
       {K::Docker, K::Nginx, K::Postgresql, K::Redis, K::Nodejs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<K> got;
    // Only the kinds are collected here; the metrics are compared in the next test.
    for (const auto& svc : detect_services(c.sections)) got.push_back(svc.kind);
    EXPECT_EQ(got, c.kinds);
  }
}

TEST(Classifiers, DockerCountsRunningContainers) {
  const auto found = detect_services(parse_sections(fixture("probe_output.txt")));
  // This has to stop the test on a mismatch, because the lines below index both elements.
  ASSERT_EQ(found.size(), 2u);  // a "postgres" image alone does not make a postgresql service
  EXPECT_EQ(found[0], (DetectedService{ServiceKind::Docker,
                                       {{"containers_total", {3}}, {"containers_running", {2}}}}));
  EXPECT_EQ(found[1], (DetectedService{ServiceKind::Nginx, {}}));
  DockerClassifier docker;
  // Without a DOCKER section there are no metrics at all, rather than two counts of zero.
  EXPECT_TRUE(docker.metrics({}).empty());
  // Fewer than three fields: counted, not running.
  EXPECT_EQ(docker.metrics(sections({{"DOCKER", "a\tUp\nb\tc\tUp 1 s"}})),
            (std::vector<ServiceMetric>{{"containers_total", {2}}, {"containers_running", {1}}}));
}

}  // namespace
}  // namespace corvane
