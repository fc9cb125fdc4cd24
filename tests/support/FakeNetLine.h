#pragma once

// A stand-in with the network lines' contract (open returns at once, then opened() or
// openFailed(); lost() when it drops), driven by the test so that every outcome can be chosen.
// Each one made is listed in `made` while it lives.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "serial/CommLine.h"
#include "serial/PortAddress.h"

class FakeNetLine : public CommLine {
 public:
  FakeNetLine(const PortAddress& address, QObject* parent, std::vector<FakeNetLine*>& made)
      : CommLine(parent), address_(address.toString()), made_(made) {
    made_.push_back(this);
  }
  ~FakeNetLine() override { std::erase(made_, this); }
  FakeNetLine(const FakeNetLine&) = delete;
  FakeNetLine& operator=(const FakeNetLine&) = delete;

  void open(int, const TCommLineSettings&) override { opening = true; }
  bool isOpen() const override { return up; }
  bool write(const std::uint8_t* bytes, std::size_t count) override {
    if (!up) {
      return false;
    }
    written.insert(written.end(), bytes, bytes + count);
    return true;
  }
  void setBaudRate(int) override {}
  void close() override {
    closed = up || opening;
    up = opening = false;
  }
  QString description() const override { return address_; }

  // The test's hands on the line.
  void comeUp() {
    opening = false;
    up = true;
    emit opened();
  }
  void fail() {
    opening = false;
    emit openFailed(CommsErrorKind::OpenFailed, QStringLiteral("Error opening serial port"));
  }
  void drop() {
    up = false;
    emit lost();
  }

  bool opening = false;
  bool up = false;
  bool closed = false;
  std::vector<std::uint8_t> written;

 private:
  QString address_;
  std::vector<FakeNetLine*>& made_;
};
