#include <gtest/gtest.h>

#include "TestSupport.h"
#include "util/SystemSettings.h"

namespace {

struct Proxy {
  std::int32_t Enable;
  std::string Server, Port;
  bool operator==(const Proxy& O) const { return Enable == O.Enable && Server == O.Server && Port == O.Port; }
};

std::ostream& operator<<(std::ostream& Out, const Proxy& P) {
  return Out << P.Enable << " [" << P.Server << "] [" << P.Port << "]";
}

Proxy Parse(std::int32_t Enable, const std::string& ProxyServer) {
  TIESetting S;
  S.ProxyEnable = Enable;
  S.ProxyServer = S.ProxyPort = "stale";
  ParseProxyServer(ProxyServer, S);
  return {S.ProxyEnable, S.ProxyServer, S.ProxyPort};
}

}  // namespace

TEST(ProxySetting, TheRegistryTextGivesHostAndPort) {
  const struct {
    std::int32_t Enable;
    const char* Value;
    Proxy Expected;
  } Cases[] = {
      {1, "proxyhost:8080", {1, "proxyhost", "8080"}},
      // The per-protocol list: the marker is found in any letter case.
      {1, "ftp=f:21;HTTP=h:3128;https=s:443", {1, "h", "3128"}},
      {1, "https=s:443;http=h:80", {1, "h", "80"}},
      {1, "http=h:80", {1, "h", "80"}},
      {1, "ftp=f:21;socks=s:1080", {1, "ftp=f", "21;socks=s:1080"}},
      {0, "h:3128", {0, "", ""}},
      {1, "h", {0, "", ""}},
      {1, "http=h;ftp=f:21", {0, "", ""}},
      {1, "", {0, "", ""}},
      {1, "h:3128:1", {1, "h", "3128:1"}},
      {1, "h:", {1, "h", ""}},
      // Only the low eight bits of the switch count.
      {0x100, "h:3128", {0, "", ""}},
      {0x101, "h:3128", {0x101, "h", "3128"}},
      {-1, "h:3128", {-1, "h", "3128"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(Parse(C.Enable, C.Value), C.Expected);
  }
}

#ifndef _WIN32
// The host build has no registry: the proxy variable stands for it.
TEST(ProxySetting, TheHostBuildTakesTheProxyVariable) {
  const struct {
    const char* Lower;
    const char* Upper;
    Proxy Expected;
  } Cases[] = {
      {"http://user:secret@proxy.example:3128/", nullptr, {1, "proxy.example", "3128"}},
      {"proxy.example:8080", nullptr, {1, "proxy.example", "8080"}},
      {nullptr, "http://upper.example:81", {1, "upper.example", "81"}},
      {"http://lower.example:82", "http://upper.example:81", {1, "lower.example", "82"}},
      {"", "http://upper.example:81", {1, "upper.example", "81"}},
      {"http://noport.example/", nullptr, {0, "", ""}},
      {nullptr, nullptr, {0, "", ""}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Lower ? C.Lower : "-");
    if (C.Lower) testsupport::SetEnv("http_proxy", C.Lower);
    else testsupport::UnsetEnv("http_proxy");
    if (C.Upper) testsupport::SetEnv("HTTP_PROXY", C.Upper);
    else testsupport::UnsetEnv("HTTP_PROXY");
    TIESetting S;
    S.StartPage = "kept";
    GetIESetting(S);
    EXPECT_EQ((Proxy{S.ProxyEnable, S.ProxyServer, S.ProxyPort}), C.Expected);
    EXPECT_EQ(S.StartPage, "kept");  // there is no start page to read
  }
  testsupport::UnsetEnv("http_proxy");
  testsupport::UnsetEnv("HTTP_PROXY");
}
#endif
