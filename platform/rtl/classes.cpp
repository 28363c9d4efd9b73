#include "platform/rtl/classes.h"

#include <algorithm>

namespace {

void Erase(std::vector<TComponent*>& v, TComponent* c) {
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  if (!FDestroyed) {
    Destroying();
    TComponent::Destroy();
  }
}

void TComponent::Free() {
  if (!FDestroyed) {
    Destroying();
    Destroy();
  }
  delete this;
}

void TComponent::Destroying() {
  FComponentState |= csDestroying;
  if (FAlive) *FAlive = false;
}

TComponentGuard::TComponentGuard(TComponent* AComponent) {
  if (!AComponent->FAlive)
    AComponent->FAlive = std::make_shared<bool>(!AComponent->InState(csDestroying));
  FAlive = AComponent->FAlive;
}

void TComponent::Destroy() {
  FDestroyed = true;
  while (!FFreeNotifies.empty()) {
    TComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    Erase(c->FFreeNotifies, this);
    c->Notification(this, opRemove);
  }
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    FComponents.pop_back();
    c->FOwner = nullptr;
    c->Free();
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  for (TComponent* c : FComponents)
    if (c->FName == AName) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  Notification(AComponent, opRemove);
  AComponent->FOwner = nullptr;
  Erase(FComponents, AComponent);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  Erase(FFreeNotifies, AComponent);
  if (AComponent) Erase(AComponent->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // A handler may free components; walk a copy and skip those gone meanwhile.
  std::vector<TComponent*> owned = FComponents;
  for (TComponent* c : owned)
    if (std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end())
      c->Notification(AComponent, Operation);
}

void TComponent::BeginLoading() {
  FComponentState |= csLoading | csReading;
  for (TComponent* c : FComponents) c->FComponentState |= csLoading | csReading;
}

void TComponent::EndLoading() {
  std::vector<TComponent*> owned = FComponents;
  for (TComponent* c : owned) c->FComponentState &= ~csReading;
  FComponentState &= ~csReading;
  for (TComponent* c : owned) c->Loaded();
  Loaded();
}

void TComponent::Loaded() { FComponentState &= ~csLoading; }

void TComponent::SetDesigning(bool Value) { SetComponentState(csDesigning, Value); }

void TComponent::SetComponentState(TComponentState Flags, bool On) {
  if (On) {
    FComponentState |= Flags;
  } else {
    FComponentState &= ~Flags;
  }
}
