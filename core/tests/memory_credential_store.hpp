// A credential store in memory, for tests that must not touch the keyring.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "vexmoor/config.hpp"

namespace vexmoor::fakes {

class MemoryCredentialStore final : public CredentialStore {
 public:
  // Users whose writes fail, as a locked or unreachable store would.
  std::set<std::string> failing_writes;
  // Users whose reads fail with the given text, as an unreachable store would.
  std::map<std::string, std::string> failing_reads;
  // Written through entries, which the store hands out from a const method.
  mutable std::map<std::string, std::string> secrets;
  mutable int writes = 0;

  Result<std::unique_ptr<CredentialEntry>> get_entry(const std::string& user) const override {
    return std::unique_ptr<CredentialEntry>(std::make_unique<Entry>(*this, user));
  }

 private:
  class Entry final : public CredentialEntry {
   public:
    Entry(const MemoryCredentialStore& store, std::string user)
        : store_(store), user_(std::move(user)) {}
    Result<std::string> read_secret() const override {
      if (const auto failing = store_.failing_reads.find(user_);
          failing != store_.failing_reads.end()) {
        return Error::config(failing->second);
      }
      const auto found = store_.secrets.find(user_);
      if (found == store_.secrets.end()) return Error::config(missing_credential_text);
      return found->second;
    }
    Result<void> write_secret(const std::string& secret) const override {
      if (store_.failing_writes.contains(user_)) return Error::config("the store is locked");
      ++store_.writes;
      store_.secrets[user_] = secret;
      return {};
    }

   private:
    const MemoryCredentialStore& store_;
    std::string user_;
  };
};

}  // namespace vexmoor::fakes
