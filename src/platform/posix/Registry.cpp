// The host build's stand-in for the registry: the environment's proxy
// variable plays the browser's proxy settings (see Registry.h).
#include "platform/Registry.h"

#include <strings.h>

#include <cstdlib>

namespace plat {
namespace {

constexpr std::intptr_t InternetSettings = 1;

bool Same(const std::string& A, const char* B) { return ::strcasecmp(A.c_str(), B) == 0; }

// The proxy variable's value; the lower-case name wins, as with most tools.
std::string ProxyVariable() {
  for (const char* Name : {"http_proxy", "HTTP_PROXY"}) {
    const char* Value = std::getenv(Name);
    if (Value && *Value) return Value;
  }
  return std::string();
}

// "http://user:secret@proxy:3128/" gives "proxy:3128".
std::string HostAndPort(std::string Address) {
  const std::size_t Scheme = Address.find("://");
  if (Scheme != std::string::npos) Address.erase(0, Scheme + 3);
  const std::size_t Path = Address.find('/');
  if (Path != std::string::npos) Address.erase(Path);
  const std::size_t At = Address.rfind('@');
  if (At != std::string::npos) Address.erase(0, At + 1);
  return Address;
}

}  // namespace

// The emulated keys hold nothing to give back.
bool CloseRegistryKey(std::intptr_t) { return true; }

bool RegistryKey::OpenReadOnly(const std::string& Path) {
  Close();
  const std::string Relative = !Path.empty() && Path[0] == '\\' ? Path.substr(1) : Path;
  if (!Same(Relative, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")) return false;
  FHandle.Reset(InternetSettings);
  return true;
}

bool RegistryKey::ReadInteger(const std::string& Name, std::int32_t& Value) const {
  if (FHandle.Get() != InternetSettings || !Same(Name, "ProxyEnable")) return false;
  Value = ProxyVariable().empty() ? 0 : 1;
  return true;
}

bool RegistryKey::ReadString(const std::string& Name, std::string& Value) const {
  if (FHandle.Get() != InternetSettings || !Same(Name, "ProxyServer")) return false;
  const std::string Address = ProxyVariable();
  if (Address.empty()) return false;
  Value = HostAndPort(Address);
  return true;
}

}  // namespace plat
