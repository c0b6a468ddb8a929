// What a machine or a process keeps for code that is not the PC's own: one object of each type,
// made value-initialised the first time it is asked for and gone with its owner.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace pc {

namespace detail {

using Owned = std::unique_ptr<void, void (*)(void*)>;

template <class T>
Owned make_owned() {
    return Owned(new T(), [](void* object) { delete static_cast<T*>(object); });
}

// One address a type, the key it is kept under. Not its type_info: two types of the same name in
// the unnamed namespaces of two files may compare equal by name.
template <class T>
inline constexpr char key_of = 0;
template <class T>
constexpr const void* key() {
    return &key_of<T>;
}

}  // namespace detail

// The machine's parts, one a type: the music player, a music kit's driver.
class Parts {
public:
    template <class T>
    T& get() {
        for (const Entry& entry : entries_) {
            if (entry.key == detail::key<T>()) return *static_cast<T*>(entry.object.get());
        }
        entries_.push_back({detail::key<T>(), detail::make_owned<T>()});
        return *static_cast<T*>(entries_.back().object.get());
    }
    // Destroyed last made first, as members are.
    ~Parts() {
        while (!entries_.empty()) entries_.pop_back();
    }

private:
    struct Entry {
        const void* key;
        detail::Owned object;
    };
    std::vector<Entry> entries_;
};

// A process's data segment: the one struct of its program's globals. Each process starts with
// the program's globals as they were declared, so a program run again, or run on another
// machine, never sees what an earlier run left.
class DataSegment {
public:
    template <class T>
    T& get() {
        if (key_ != detail::key<T>()) take<T>();
        return *static_cast<T*>(object_.get());
    }

private:
    template <class T>
    void take() {
        if (key_ != nullptr)
            throw std::logic_error(std::string("a process has one data segment, not ") + typeid(T).name());
        object_ = detail::make_owned<T>();
        key_ = detail::key<T>();
    }

    const void* key_ = nullptr;
    detail::Owned object_{nullptr, [](void*) {}};
};

}  // namespace pc
