// One of the processes that write one preferences domain at once: writes the keys "<name>.<i>"
// (the number i) for i below count, synchronising the domain after each. Exits 0 when every
// synchronisation succeeded, 1 at the first that failed, 2 on bad arguments.
// Usage: fennick_preferences_writer <folder> <domain> <name> <count>
#include <cstdlib>
#include <string>

#include "fennick/Fennick.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  QBPreferencesSetDirectoryForTesting(argv[1]);
  QBStringRef domain = QBStringCreateWithCString(nullptr, argv[2], kQBStringEncodingUTF8);
  const std::string name = argv[3];
  const int count = std::atoi(argv[4]);
  int status = 0;
  for (int i = 0; i < count && status == 0; ++i) {
    QBStringRef key =
        QBStringCreateWithCString(nullptr, (name + "." + std::to_string(i)).c_str(), kQBStringEncodingUTF8);
    QBNumberRef value = QBNumberCreate(nullptr, kQBNumberIntType, &i);
    QBPreferencesSetValue(key, value, domain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
    if (!QBPreferencesSynchronize(domain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost)) status = 1;
    QBRelease(value);
    QBRelease(key);
  }
  QBRelease(domain);
  return status;
}
