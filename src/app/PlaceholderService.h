#pragma once

#include "core/IService.h"

#include <string>

namespace tx5
{

/** Stands under a service key until the real service exists; does nothing. */
class PlaceholderService final : public IService
{
public:
    explicit PlaceholderService (std::string key) : key_ (std::move (key)) {}

    void initialise() override {}
    void shutdown() override {}

    const std::string& getKey() const { return key_; }

private:
    std::string key_;
};

} // namespace tx5
