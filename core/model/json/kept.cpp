// Values the records keep as the platform sent them, held as their compact
// JSON text (see JsonText), written straight from the parse.
#include <algorithm>
#include <charconv>
#include <vector>

#include "model/json/records.hpp"
#include "model/json/write.hpp"

namespace vexmoor {
namespace {

// Past this size the buffers texts are written in are released after use.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 10;

struct Member {
  std::string_view name;
  json::Element value;
};

template <class Integer>
void append_integer(std::string& out, Integer number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// Writes values into one text, using one list of members as a stack for the
// objects being written (each object's members above those of the objects
// around it), so that neither grows once it is large enough.
class KeptWriter {
 public:
  KeptWriter(std::string& out, std::vector<Member>& members) : out_(out), members_(members) {}

  void value(json::Element value) {
    using simdjson::dom::element_type;
    switch (value.type()) {
      case element_type::ARRAY: {
        // A copy: a for loop over a part of the temporary result would read
        // it after its end.
        const simdjson::dom::array items = value.get_array().value_unsafe();
        out_ += '[';
        bool first = true;
        for (const json::Element item : items) {
          if (!first) out_ += ',';
          first = false;
          this->value(item);
        }
        out_ += ']';
        return;
      }
      case element_type::OBJECT: {
        const simdjson::dom::object members = value.get_object().value_unsafe();
        object(members);
        return;
      }
      case element_type::INT64:
        append_integer(out_, value.get_int64().value_unsafe());
        return;
      case element_type::UINT64:
        append_integer(out_, value.get_uint64().value_unsafe());
        return;
      case element_type::DOUBLE:
        json::append_double(out_, value.get_double().value_unsafe());
        return;
      case element_type::STRING:
        json::append_valid_string(out_, value.get_string().value_unsafe());
        return;
      case element_type::BOOL:
        out_ += value.get_bool().value_unsafe() ? "true" : "false";
        return;
      case element_type::NULL_VALUE:
        out_ += "null";
        return;
    }
  }

 private:
  // Members in bytewise order of their names, of a name given twice the last
  // one: the order and choice of the JSON library's object type, which kept
  // values were written from before.
  void object(const simdjson::dom::object& object) {
    if (sorted_object(object)) return;
    const std::size_t begin = members_.size();
    for (const simdjson::dom::key_value_pair member : object)
      members_.push_back({member.key, member.value});
    const std::size_t end = members_.size();
    // Stable, so that of a repeated name the last one ends its run.
    const auto by_name = [](const Member& a, const Member& b) { return a.name < b.name; };
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(begin);
    constexpr std::size_t kFew = 16;  // an insertion sort orders these fastest
    if (end - begin > kFew) {
      std::stable_sort(first, members_.end(), by_name);
    } else {
      for (std::size_t i = begin + 1; i < end; ++i) {
        for (std::size_t j = i; j > begin && by_name(members_[j], members_[j - 1]); --j) {
          std::swap(members_[j], members_[j - 1]);
        }
      }
    }
    out_ += '{';
    bool any = false;
    // By index: writing a member's value may grow the list.
    for (std::size_t i = begin; i < end; ++i) {
      if (i + 1 < end && members_[i + 1].name == members_[i].name) continue;
      if (any) out_ += ',';
      any = true;
      json::append_valid_string(out_, members_[i].name);
      out_ += ':';
      value(members_[i].value);
    }
    out_ += '}';
    members_.resize(begin);
  }

  // Most objects come with their names in order: written as they come, or
  // false, with nothing written, when a name is out of order.
  bool sorted_object(const simdjson::dom::object& object) {
    std::string_view previous;
    bool any = false;
    for (const simdjson::dom::key_value_pair member : object) {
      if (any && !(previous < member.key)) return false;
      any = true;
      previous = member.key;
    }
    out_ += '{';
    any = false;
    for (const simdjson::dom::key_value_pair member : object) {
      if (any) out_ += ',';
      any = true;
      json::append_valid_string(out_, member.key);
      out_ += ':';
      value(member.value);
    }
    out_ += '}';
    return true;
  }

  std::string& out_;
  std::vector<Member>& members_;
};

}  // namespace

json::Status read_value(json::Element value, JsonText& out) {
  // Written where it need not grow, then copied once at its size.
  thread_local std::string written;
  thread_local std::vector<Member> members;
  written.clear();
  KeptWriter(written, members).value(value);
  out.text.assign(written);
  if (written.capacity() > kKeptCapacity) std::string().swap(written);
  if (members.capacity() > kKeptCapacity / sizeof(Member)) std::vector<Member>().swap(members);
  return {};
}

json::Status read_value(json::Element value, OrderInstruments& out) {
  out.first_name.reset();
  simdjson::dom::object object;
  if (value.get_object().get(object) == simdjson::SUCCESS && object.size() > 0) {
    std::string_view first;
    bool any = false;
    for (const simdjson::dom::key_value_pair member : object) {
      if (!any || member.key < first) first = member.key;
      any = true;
    }
    out.first_name.emplace(first);
  }
  return read_value(value, out.value);
}

}  // namespace vexmoor
