// The analytics SDK as the game sees it: the dependency check, collection on/off, the default app
// handle and events, plus the slot through which a world is given its SDK.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/world.hpp"

namespace fw {

// Outcome of the dependency check: available, or why not.
enum class DependencyStatus : std::uint8_t {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdating,
  UnavailableUpdaterequired,
  UnavailableOther,
};

// The status's name as logs show it ("Available", "UnavailableMissing", ...).
constexpr std::string_view DependencyStatusName(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::UnavailableDisabled:
      return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
      return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
      return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission:
      return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdating:
      return "UnavailableUpdating";
    case DependencyStatus::UnavailableUpdaterequired:
      return "UnavailableUpdaterequired";
    case DependencyStatus::UnavailableOther:
      return "UnavailableOther";
  }
  return "UnavailableOther";
}

// The SDK's default application: what an analytics session belongs to.
struct AnalyticsApp {
  std::string name;
};

// One named value of an event: integer, real or text.
struct AnalyticsParameter {
  std::string name;
  std::variant<std::int64_t, double, std::string> value;
};

// The analytics SDK. Every operation is safe from any thread (the dependency check calls back on
// a worker thread) and returns at once: events are recorded in the background, never blocking a
// frame. The SDK outlives every callback it makes: destroying it waits for a check in progress.
class AnalyticsSdk {
 public:
  virtual ~AnalyticsSdk() = default;
  // Checks, and where it can repairs, what the SDK needs; `onComplete` runs once, on a worker
  // thread, with the outcome.
  virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> onComplete) = 0;
  // Events logged while collection is off are not recorded.
  virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
  [[nodiscard]] virtual bool analyticsCollectionEnabled() const = 0;
  // The default application handle; never null.
  [[nodiscard]] virtual std::shared_ptr<const AnalyticsApp> DefaultInstance() = 0;
  // [Limit: name 1..40 characters of letters, digits and '_', starting with a letter]
  // Anything else is refused with an error line.
  virtual void LogEvent(std::string_view name, std::vector<AnalyticsParameter> parameters = {}) = 0;
};

// The world's analytics SDK; the executable provides one, tests provide theirs. Without one the
// game runs without analytics.
class AnalyticsSdkService final : public WorldSystem {
 public:
  explicit AnalyticsSdkService(World& /*world*/) {}
  void Provide(std::shared_ptr<AnalyticsSdk> sdk) { sdk_ = std::move(sdk); }
  // nullptr when none was provided. Lives as long as the world (or until replaced), so a
  // completion callback may use it without holding a share of it.
  [[nodiscard]] AnalyticsSdk* sdk() const { return sdk_.get(); }

 private:
  std::shared_ptr<AnalyticsSdk> sdk_;
};

}  // namespace fw
