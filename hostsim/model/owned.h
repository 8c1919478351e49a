// Records the model owns in a list, whose addresses are the IDs the services hand out:
// an ID is checked, stepped from and forgotten by its place in the list.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace hostsim {

// The record at that address, null for one the list does not hold.
template <class T>
T *findOwned(const std::vector<std::unique_ptr<T>> &list, const void *id)
{
    for (const auto &e : list)
        if (e.get() == id) return e.get();
    return nullptr;
}

// The record after it, null after the last or for one the list does not hold.
template <class T>
T *nextOwned(const std::vector<std::unique_ptr<T>> &list, const void *id)
{
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i].get() == id) return list[i + 1].get();
    return nullptr;
}

// Frees the record at that address, if the list holds it.
template <class T>
void eraseOwned(std::vector<std::unique_ptr<T>> &list, const void *id)
{
    list.erase(
        std::remove_if(list.begin(), list.end(), [id](const auto &e) { return e.get() == id; }),
        list.end());
}

}  // namespace hostsim
