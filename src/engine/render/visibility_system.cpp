// Visibility: renderer bounds kept in a grid of world cells, tested against the view of every
// enabled camera where a view reaches their cell; events on changes.
#include "engine/render/visibility_system.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/render/view_volume.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/renderer.hpp"

namespace fw {

namespace {

// The slot of an entry that is in no cell yet.
constexpr std::uint32_t kUnplaced = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kGone = std::numeric_limits<std::uint32_t>::max();  // a stale entry since removed

// Cells are packed 21 bits per axis; positions beyond about 67,000 km share the outermost cells.
std::uint64_t CellKey(const Vector3& p, float size) {
  constexpr std::int64_t kHalf = std::int64_t{1} << 20;
  std::uint64_t key = 0;
  for (int axis = 0; axis < 3; ++axis) {
    // A cast of NaN to an integer is undefined, so a non-finite coordinate goes to cell 0 instead.
    const float v = std::isfinite(p[axis]) ? std::floor(p[axis] / size) : 0.0f;
    const auto cell =
        static_cast<std::int64_t>(std::clamp(v, -static_cast<float>(kHalf), static_cast<float>(kHalf - 1)));
    // The shift by kHalf makes the cell non-negative so that it fits its 21 bits: cell -1 is
    // stored as 1048575, cell 0 as 1048576.
    key |= static_cast<std::uint64_t>(cell + kHalf) << (21 * axis);
  }
  return key;
}

Bounds Union(const Bounds& a, const Bounds& b) {
  return Bounds::FromMinMax(glm::min(a.min(), b.min()), glm::max(a.max(), b.max()));
}

}  // namespace

// Entries hold plain pointers, so the registered renderers must still exist here. A watcher that
// is not this system is left in place.
VisibilitySystem::~VisibilitySystem() {
  for (const Entry& e : entries_) {
    Transform& t = e.renderer->transform();
    if (t.boundsWatcher() == this) t.SetBoundsWatcher(nullptr);
    t.visibilityHead_ = 0;
    e.renderer->registered_ = false;
  }
}

// The new entry has no bounds and no cell until RefreshStale reads them, so ForEachInView does not
// find it before then. A second call for a registered renderer does nothing.
void VisibilitySystem::AddRenderer(Renderer& renderer) {
  if (renderer.registered_) return;
  renderer.registered_ = true;
  renderer.visible_ = false;
  renderer.visibilityOrder_ = nextOrder_++;
  const auto index = static_cast<std::uint32_t>(entries_.size());
  renderer.visibilityEntry_ = index;
  Entry& e = entries_.emplace_back();
  e.renderer = &renderer;
  e.slot = kUnplaced;
  Link(index);
  MarkStale(index);
}

// Keeps entries_ dense by moving the last entry into the gap, then repairs what named it by index:
// the object's list, the renderer, its cell's member and its stale slot. With five entries,
// removing 1 turns entry 4 into entry 1. No visibility event is sent.
void VisibilitySystem::RemoveRenderer(Renderer& renderer) {
  if (!renderer.registered_) return;
  renderer.registered_ = false;
  const std::uint32_t index = renderer.visibilityEntry_;
  Unlink(index);
  // The slot is blanked, not erased, because other entries' staleAt values are positions in this
  // list.
  if (const std::uint32_t at = entries_[index].staleAt; at != 0) stale_[at - 1] = kGone;
  Unplace(index);
  if (renderer.visible_) {
    Renderer* last = visible_.back();
    visible_[renderer.visibleListIndex_] = last;
    last->visibleListIndex_ = renderer.visibleListIndex_;
    visible_.pop_back();
  }
  const auto lastIndex = static_cast<std::uint32_t>(entries_.size() - 1);
  if (index != lastIndex) {
    Relink(lastIndex, index);
    Entry& moved = entries_[index];
    moved = entries_[lastIndex];
    moved.renderer->visibilityEntry_ = index;
    if (moved.slot != kUnplaced) cells_[CellOf(moved)].members[moved.slot] = index;
    if (moved.staleAt != 0) stale_[moved.staleAt - 1] = index;
  }
  entries_.pop_back();
}

// Each object's entries form a list in the order they were added, headed from its transform.
void VisibilitySystem::Link(std::uint32_t index) {
  // Links hold index + 1 and 0 ends the list. Walking a pointer to the link itself lets the head
  // and the inner links be changed in the same way.
  std::uint32_t* link = &entries_[index].renderer->transform().visibilityHead_;
  while (*link != 0) link = &entries_[*link - 1].next;
  *link = index + 1;
  entries_[index].next = 0;
}

void VisibilitySystem::Unlink(std::uint32_t index) {
  std::uint32_t* link = &entries_[index].renderer->transform().visibilityHead_;
  while (*link != 0 && *link != index + 1) link = &entries_[*link - 1].next;
  if (*link != 0) *link = entries_[index].next;
}

// The entry at `from` is about to move to `to`: the link that named it names its new place.
void VisibilitySystem::Relink(std::uint32_t from, std::uint32_t to) {
  std::uint32_t* link = &entries_[from].renderer->transform().visibilityHead_;
  while (*link != 0 && *link != from + 1) link = &entries_[*link - 1].next;
  if (*link != 0) *link = to + 1;
}

void VisibilitySystem::BoundsChanged(Renderer& renderer) {
  // Only marks the entry; several changes before the next refresh cost one bounds read.
  if (renderer.registered_) MarkStale(renderer.visibilityEntry_);
}

void VisibilitySystem::AddCamera(Camera& camera) {
  if (std::find(cameras_.begin(), cameras_.end(), &camera) == cameras_.end()) cameras_.push_back(&camera);
}

void VisibilitySystem::RemoveCamera(Camera& camera) { std::erase(cameras_, &camera); }

void VisibilitySystem::OnWatchedChange(Transform& changed) {
  for (std::uint32_t i = changed.visibilityHead_; i != 0; i = entries_[i - 1].next) MarkStale(i - 1);
}

void VisibilitySystem::MarkStale(std::uint32_t index) {
  Entry& e = entries_[index];
  if (e.staleAt != 0) return;
  stale_.push_back(index);
  // Position plus one, taken after the push, so that 0 can mean "not stale".
  e.staleAt = static_cast<std::uint32_t>(stale_.size());
}

void VisibilitySystem::RefreshStale() {
  // Reading bounds moves nothing, so the list does not grow meanwhile.
  for (const std::uint32_t index : stale_) {
    if (index == kGone) continue;
    Entry& e = entries_[index];
    // Must be cleared, or MarkStale would ignore the next change of this entry.
    e.staleAt = 0;
    ReadBounds(e, index);
    // Hears of the next move of the renderer's object or of an ancestor, or of a new layer.
    e.renderer->transform().SetBoundsWatcher(this);
  }
  stale_.clear();
}

void VisibilitySystem::ReadBounds(Entry& entry, std::uint32_t index) {
  entry.box = entry.renderer->bounds();
  entry.layer = entry.renderer->gameObject().layer();
  const std::uint64_t key = CellKey(entry.box.center, kCellSize);
  if (entry.slot != kUnplaced && key == entry.cell) {
    Cell& cell = cells_[CellOf(entry)];
    // Within the same cell the box only grows, so it still covers every member but may be too
    // large; OnVisibility tightens it. It can reach past the grid cell, since entries are filed by
    // centre alone.
    cell.box = Union(cell.box, entry.box);
    return;
  }
  Unplace(index);
  entry.cell = key;
  Place(index);
}

// The cell an entry last knew is still its own unless removals have moved the cells since.
std::uint32_t VisibilitySystem::CellOf(Entry& entry) {
  // The key comparison catches an index now used by another cell. The entry must be placed: at()
  // throws for a key without a cell.
  if (entry.cellAt >= cells_.size() || cells_[entry.cellAt].key != entry.cell)
    entry.cellAt = cellIndex_.at(entry.cell);
  return entry.cellAt;
}

// Expects the entry's box and cell key to be set and the entry to be in no cell. The size of
// cells_ is offered as the index before the cell is appended, so it names the new one.
void VisibilitySystem::Place(std::uint32_t index) {
  Entry& e = entries_[index];
  auto [it, added] = cellIndex_.try_emplace(e.cell, static_cast<std::uint32_t>(cells_.size()));
  if (added) {
    Cell& fresh = cells_.emplace_back();
    fresh.key = e.cell;
    fresh.box = e.box;
  }
  Cell& cell = cells_[it->second];
  e.cellAt = it->second;
  e.slot = static_cast<std::uint32_t>(cell.members.size());
  cell.members.push_back(index);
  if (!added) cell.box = Union(cell.box, e.box);
}

void VisibilitySystem::Unplace(std::uint32_t index) {
  Entry& e = entries_[index];
  if (e.slot == kUnplaced) return;
  const std::uint32_t c = CellOf(e);
  Cell& cell = cells_[c];
  const std::uint32_t last = cell.members.back();
  cell.members[e.slot] = last;
  entries_[last].slot = e.slot;
  cell.members.pop_back();
  // Must follow the swap: when the entry is itself the last member, the line above has just
  // written its old slot back.
  e.slot = kUnplaced;
  // Empty cells are dropped, so each remaining cell has a front member, which OnVisibility relies
  // on.
  if (!cell.members.empty()) return;
  // The key is erased before the last cell moves in, because the reference would then show that
  // cell's key. Members of the moved cell keep an outdated cellAt, which CellOf corrects.
  cellIndex_.erase(cell.key);
  if (c != cells_.size() - 1) {
    cells_[c] = std::move(cells_.back());
    cellIndex_[cells_[c].key] = c;
  }
  cells_.pop_back();
}

bool VisibilitySystem::Seen(const Entry& entry, const std::vector<ViewVolume>& views) const {
  return std::any_of(views.begin(), views.end(),
                     [&](const ViewVolume& v) { return v.Contains(entry.box, entry.layer); });
}

// Works from the boxes of the last refresh and ignores the visible_ flags. The callback must not
// remove renderers, as that reorders the cells and members being walked.
void VisibilitySystem::ForEachInView(const ViewVolume& view, const std::function<void(Renderer&)>& fn) const {
  for (const Cell& cell : cells_) {
    if (!view.MayContain(cell.box)) continue;
    for (const std::uint32_t i : cell.members) {
      const Entry& e = entries_[i];
      if (e.renderer->isActiveAndEnabled() && view.Contains(e.box, e.layer)) fn(*e.renderer);
    }
  }
}

// Runs in three phases: refresh the boxes and compare each renderer with the views, apply the
// changes to the flags and visible_, then send the events. Component callbacks run only in the
// last phase, when the loops over cells_ and visible_ are finished.
void VisibilitySystem::OnVisibility() {
  ++pass_;
  RefreshStale();
  std::vector<ViewVolume> views;
  views.reserve(cameras_.size());
  for (const Camera* c : cameras_) views.emplace_back(*c);

  struct Change {
    Renderer* renderer;
    bool visible;
  };
  // Collected first because applying a change edits visible_, which is still to be walked below.
  std::vector<Change> changes;
  for (Cell& cell : cells_) {
    const bool reached =
        std::any_of(views.begin(), views.end(), [&](const ViewVolume& v) { return v.MayContain(cell.box); });
    if (!reached) continue;
    // Rebuilt from the current members, undoing growth left by moves and removals.
    Bounds tight = entries_[cell.members.front()].box;
    for (const std::uint32_t i : cell.members) {
      Entry& e = entries_[i];
      tight = Union(tight, e.box);
      // Stamps the entry as decided in this pass, so the loop over visible_ cannot record a second
      // change for it.
      e.checked = pass_;
      const Renderer& r = *e.renderer;
      const bool now = r.gameObject().activeInHierarchy() && r.enabled() && Seen(e, views);
      if (now != r.visible_) changes.push_back({e.renderer, now});
    }
    cell.box = tight;
  }
  // Visible before, in a cell no view reaches now.
  for (Renderer* r : visible_) {
    if (entries_[r->visibilityEntry_].checked != pass_) changes.push_back({r, false});
  }

  struct Event {
    Ref<Renderer> renderer;
    bool visible;
    std::uint64_t order;
  };
  std::vector<Event> events;
  for (const Change& change : changes) {
    Renderer& r = *change.renderer;
    r.visible_ = change.visible;
    if (change.visible) {
      r.visibleListIndex_ = static_cast<std::uint32_t>(visible_.size());
      visible_.push_back(&r);
    } else {
      // The last element fills the gap, so its stored index must follow it; order in visible_
      // carries no meaning.
      Renderer* last = visible_.back();
      visible_[r.visibleListIndex_] = last;
      last->visibleListIndex_ = r.visibleListIndex_;
      visible_.pop_back();
    }
    // A deactivated object leaves silently.
    if (r.gameObject().activeInHierarchy())
      events.push_back({Ref<Renderer>(&r), change.visible, r.visibilityOrder_});
  }
  // Sends events in the order renderers were added, whatever order the cells gave.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.order < b.order; });
  for (const Event& event : events) {
    Renderer* r = event.renderer.Get();
    // An earlier callback may have destroyed the renderer or altered its state: one removed and
    // added again has visible_ false, so its pending "visible" event is dropped.
    if (r == nullptr || r->visible_ != event.visible) continue;
    std::vector<Ref<Component>> targets;
    // The components are copied to references first, since a callback may change the object's
    // component list; each is checked again just before its call.
    for (const auto& c : r->gameObject().components()) targets.emplace_back(c.get());
    for (const Ref<Component>& target : targets) {
      Component* c = target.Get();
      if (c == nullptr || !c->isActiveAndEnabled()) continue;
      if (event.visible) {
        c->OnBecameVisible();
      } else {
        c->OnBecameInvisible();
      }
    }
  }
}

}  // namespace fw
