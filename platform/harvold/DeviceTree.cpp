#include "harvold/DeviceTree.h"

#include "harvold/Internal.h"

#include <mutex>

namespace harvold {
namespace {

struct Tree {
    std::mutex mutex;
    detail::TreeData data;
    std::map<harvold_registry_entry_t, std::string> handles;
    harvold_registry_entry_t nextHandle = 1;
};

Tree& T() {
    static Tree tree;
    return tree;
}

std::string RootOf(const std::string& canonical) { return canonical.substr(0, canonical.find(':') + 2); }

std::optional<std::string> ParentPath(const std::string& canonical) {
    const std::size_t slash = canonical.rfind('/');
    const std::size_t rootEnd = canonical.find(':') + 1;
    if (slash == rootEnd) {
        if (canonical.size() == rootEnd + 1) return std::nullopt;  // the root itself
        return canonical.substr(0, rootEnd + 1);
    }
    return canonical.substr(0, slash);
}

// Caller holds the mutex.
void AddNodeWithAncestors(detail::TreeData& data, const std::string& canonical) {
    std::optional<std::string> p = canonical;
    while (p && data.nodes.find(*p) == data.nodes.end()) {
        data.nodes.emplace(*p, detail::PropertyTable{});
        p = ParentPath(*p);
    }
}

// Caller holds the mutex.
const detail::PropertyTable* FindNode(const Tree& t, const std::string& canonical) {
    auto it = t.data.nodes.find(canonical);
    return it == t.data.nodes.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> CanonicalRegistryPath(std::string_view path) {
    const std::size_t colon = path.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view plane = path.substr(0, colon);
    if (plane.find('/') != std::string_view::npos) return std::nullopt;
    std::string_view rest = path.substr(colon + 1);
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string out(plane);
    out += ":";
    std::size_t pos = 0;
    bool any = false;
    while (pos <= rest.size()) {
        std::size_t next = rest.find('/', pos);
        if (next == std::string_view::npos) next = rest.size();
        const std::string_view part = rest.substr(pos, next - pos);
        if (!part.empty()) {
            out += "/";
            out += part;
            any = true;
        }
        pos = next + 1;
    }
    if (!any) out += "/";
    return out;
}

std::optional<RegistryEntry> RegistryEntry::FromPath(std::string_view path) {
    auto canonical = CanonicalRegistryPath(path);
    if (!canonical) return std::nullopt;
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!FindNode(t, *canonical)) return std::nullopt;
    return RegistryEntry(*canonical);
}

std::string RegistryEntry::Name() const {
    if (mPath == RootOf(mPath)) return "";
    return mPath.substr(mPath.rfind('/') + 1);
}

bool RegistryEntry::Exists() const {
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    return FindNode(t, mPath) != nullptr;
}

std::optional<PropertyValue> RegistryEntry::CopyProperty(std::string_view name) const {
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    const detail::PropertyTable* node = FindNode(t, mPath);
    if (!node) return std::nullopt;
    auto it = node->find(name);
    if (it == node->end()) return std::nullopt;
    return it->second;
}

std::optional<Bytes> RegistryEntry::CopyDataProperty(std::string_view name) const {
    auto v = CopyProperty(name);
    if (!v || !std::holds_alternative<Bytes>(*v)) return std::nullopt;
    return std::get<Bytes>(std::move(*v));
}

std::optional<std::string> RegistryEntry::CopyStringProperty(std::string_view name) const {
    auto v = CopyProperty(name);
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(std::move(*v));
}

std::optional<std::int64_t> RegistryEntry::CopyNumberProperty(std::string_view name) const {
    auto v = CopyProperty(name);
    if (!v || !std::holds_alternative<std::int64_t>(*v)) return std::nullopt;
    return std::get<std::int64_t>(*v);
}

std::vector<std::string> RegistryEntry::PropertyNames() const {
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<std::string> names;
    if (const detail::PropertyTable* node = FindNode(t, mPath)) {
        for (const auto& kv : *node) names.push_back(kv.first);
    }
    return names;
}

std::optional<RegistryEntry> RegistryEntry::GetChild(std::string_view name) const {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const std::string sep = mPath.back() == '/' ? "" : "/";
    return FromPath(mPath + sep + std::string(name));
}

std::vector<RegistryEntry> RegistryEntry::Children() const {
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<RegistryEntry> out;
    for (const auto& kv : t.data.nodes) {
        auto parent = ParentPath(kv.first);
        if (parent && *parent == mPath) out.push_back(RegistryEntry(kv.first));
    }
    return out;
}

std::optional<RegistryEntry> RegistryEntry::Parent() const {
    auto parent = ParentPath(mPath);
    if (!parent) return std::nullopt;
    return FromPath(*parent);
}

void SetProperty(std::string_view path, std::string_view name, PropertyValue value) {
    auto canonical = CanonicalRegistryPath(path);
    if (!canonical || name.empty()) return;
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    AddNodeWithAncestors(t.data, *canonical);
    t.data.nodes[*canonical][std::string(name)] = std::move(value);
}

void RemoveProperty(std::string_view path, std::string_view name) {
    auto canonical = CanonicalRegistryPath(path);
    if (!canonical) return;
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.data.nodes.find(*canonical);
    if (it != t.data.nodes.end()) it->second.erase(std::string(name));
}

void RemoveEntry(std::string_view path) {
    auto canonical = CanonicalRegistryPath(path);
    if (!canonical) return;
    detail::EnsureLoaded();
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::string prefix = canonical->back() == '/' ? *canonical : *canonical + "/";
    for (auto it = t.data.nodes.begin(); it != t.data.nodes.end();) {
        if (it->first == *canonical || it->first.compare(0, prefix.size(), prefix) == 0)
            it = t.data.nodes.erase(it);
        else
            ++it;
    }
}

std::optional<RegistryEntry> EntryForHandle(harvold_registry_entry_t entry) {
    std::string path;
    {
        Tree& t = T();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.handles.find(entry);
        if (it == t.handles.end()) return std::nullopt;
        path = it->second;
    }
    return RegistryEntry::FromPath(path);
}

std::optional<PropertyValue> CopyEntryProperty(harvold_registry_entry_t entry, std::string_view name) {
    auto e = EntryForHandle(entry);
    if (!e) return std::nullopt;
    return e->CopyProperty(name);
}

std::size_t OpenHandleCount() {
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.handles.size();
}

namespace detail {

TreeData ParseDeviceTree(const tellix::ProfileDocument& doc) {
    TreeData data;
    const auto tree = doc.root.find("deviceTree");
    if (tree == doc.root.end()) return data;
    for (auto n = tree->begin(); n != tree->end(); ++n) {
        const tellix::JsonPath node{{"deviceTree"}, {n.key()}};
        auto canonical = CanonicalRegistryPath(n.key());
        if (!canonical) doc.Fail(node, "a device-tree path is of the form Plane:/a/b");
        AddNodeWithAncestors(data, *canonical);
        PropertyTable& props = data.nodes[*canonical];
        for (auto p = n.value().begin(); p != n.value().end(); ++p) {
            const auto& v = p.value();
            const tellix::JsonPath at = node + tellix::JsonPath{{p.key()}};
            if (v.is_string()) {
                props[p.key()] = v.get<std::string>();
            } else if (v.is_number_integer()) {
                if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) {
                    doc.Fail(at, tellix::ValueText(v) + " is beyond the 64-bit signed range");
                }
                props[p.key()] = v.get<std::int64_t>();
            } else {
                try {
                    props[p.key()] = tellix::ParseHexBytes(v["data"].get<std::string>());
                } catch (const std::invalid_argument& e) {
                    doc.Fail(at + tellix::JsonPath{{"data"}}, std::string("bad hex data: ") + e.what());
                }
            }
        }
    }
    return data;
}

void CommitDeviceTree(TreeData data) {
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.data = std::move(data);
}

void DropHandles() {
    Tree& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.handles.clear();
}

}  // namespace detail
}  // namespace harvold

harvold_registry_entry_t HarvoldRegistryEntryFromPath(harvold_port_t, const char* path) {
    if (path == nullptr) return HARVOLD_NULL_ENTRY;
    auto entry = harvold::RegistryEntry::FromPath(path);
    if (!entry) return HARVOLD_NULL_ENTRY;
    harvold::Tree& t = harvold::T();
    std::lock_guard<std::mutex> lock(t.mutex);
    harvold_registry_entry_t h = t.nextHandle;
    while (h == HARVOLD_NULL_ENTRY || t.handles.count(h) != 0) ++h;  // skip 0 and live handles on wrap
    t.nextHandle = h + 1;
    t.handles.emplace(h, entry->Path());
    return h;
}

int HarvoldObjectRelease(harvold_registry_entry_t entry) {
    harvold::Tree& t = harvold::T();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.handles.erase(entry) == 1 ? 0 : -1;
}
