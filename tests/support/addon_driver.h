// Plays the browser toward the script add-on: starts Brimlox the way the browser's Run command does, sends
// JsRequests from a task of its own and serves the add-on's JsNetRequests on its service port meanwhile.
#pragma once
#include <exec/ports.h>
#include <exec/tasks.h>

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "addon/js_plugin_amiga.h"

namespace kvt {

// Starts Plugins/Brimlox with "Run >NIL: <NIL: "..."" and waits (up to 60 s) for its port; null when it never
// came. The add-on's return code is not seen by a Run start.
struct MsgPort* addon_start();
// Waits (up to 60 s) until the add-on's port is gone.
bool addon_gone();
// The task that owns the add-on's port, or null.
struct Task* addon_task();
// Sends a quit when the add-on runs, then waits for its port to go: false when it stayed.
bool addon_quit();

// A zero-filled request from AllocVec (the browser's way) with its command; addon_free also frees the texts of a
// result the add-on handed over.
JsRequest* addon_request(int command);
void addon_free(JsRequest* rq);

class AddonDriver {
 public:
  // Called on the driver's task for every network request of the add-on; fills the reply fields. Without one,
  // every request is answered with ok 0.
  using NetFn = std::function<void(JsNetRequest& nr)>;

  explicit AddonDriver(NetFn net = {});
  ~AddonDriver();
  AddonDriver(const AddonDriver&) = delete;
  AddonDriver& operator=(const AddonDriver&) = delete;

  // Puts the requests to the add-on's port under one Forbid (so they queue together, in this order) and waits
  // until every one is replied, serving network requests meanwhile. Each request names the driver's service
  // port unless service is false. False when the add-on's port is not there.
  bool send(std::initializer_list<JsRequest*> rqs, bool service = true);
  bool send(JsRequest* rq, bool service = true) { return send({rq}, service); }

  // Network requests served so far.
  int served() const;

 private:
  static void entry(void* self);
  void loop();

  NetFn net_;
  mutable std::mutex mx_;
  std::condition_variable cv_;
  struct Task* task_ = nullptr;
  bool ready_ = false, done_ = false, stop_ = false, ended_ = false, found_ = false;
  std::vector<JsRequest*> job_;
  bool job_service_ = true;
  int served_ = 0;
};

}  // namespace kvt
