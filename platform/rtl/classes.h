// TObject and TComponent: ownership, names, component state, loading and the removal
// notification, in the class library's shape.
//
// A component is freed with Free() (or by its owner). Free first runs Destroy(), the
// destructor body that needs virtual dispatch (unlinking, closing), while the object is
// whole; descendants override it and call the inherited one last. A component deleted
// directly still frees its owned components and leaves its owner, but its Destroy()
// overrides do not run.
//
// A component may be freed by a handler of its own event. Code that calls a handler and
// then touches the component again holds a TComponentGuard across the call:
//   TComponentGuard alive(this); if (OnStop) OnStop(this); if (!alive) return;
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
};
using TComponentState = uint32_t;

enum TOperation { opInsert, opRemove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Runs Destroy() once, then deletes the object.
  void Free();

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(Index); }
  TComponent* FindComponent(const std::string& AName) const;

  TComponentState ComponentState() const { return FComponentState; }
  bool InState(TComponentState Flags) const { return (FComponentState & Flags) != 0; }

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  // Asks for a removal notification when AComponent is freed, across owners.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Form loading: BeginLoading marks this component and its owned components as
  // loading and reading; EndLoading clears reading and calls Loaded() on each owned
  // component, then on this one.
  void BeginLoading();
  void EndLoading();

  void SetDesigning(bool Value);

 protected:
  // Clears csLoading; descendants redo what needed their links.
  virtual void Loaded();

  // Called on the owner and forwarded to every owned component when a component is
  // inserted or removed; descendants call the inherited one.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // The destructor body that needs virtual dispatch; the base notifies, frees the owned
  // components and leaves the owner. Called once.
  virtual void Destroy();

  void SetComponentState(TComponentState Flags, bool On);

 private:
  friend class TComponentGuard;

  void Destroying();

  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState = 0;
  bool FDestroyed = false;
  std::shared_ptr<bool> FAlive;  // made by the first guard; cleared when destruction begins
};

// A weak reference to a component: false once the component's destruction has begun
// (Free, its owner's destruction, or delete). Copyable; used on the component's thread.
class TComponentGuard {
 public:
  explicit TComponentGuard(TComponent* AComponent);

  explicit operator bool() const { return *FAlive; }

 private:
  std::shared_ptr<const bool> FAlive;
};
