// Stand-in window script until the window-and-DOM script is built: the shared state the add-on reads back, a
// window with alert, timers on a virtual clock, location, cookies and local storage, and the entry points the
// add-on calls.
var __msg = [], __al = [], __nav = '', __prev = 0, __sub = 0, __SC = [];
var __tm = [], __tid = 0, __vt = 0, __mut = 1, __outmut = 0, __W = [];
var __ls = null, __lsDirty = false;
// The window's own listeners and handlers live here, out of the reach of page globals of the same names.
var __win = {_l: null, _on: null};
(function (G) {
  'use strict';
  G.window = G;
  G.alert = function (t) { __al.push(String(t)); };
  G.confirm = function (t) { __al.push(String(t)); return true; };
  G.setTimeout = function (fn, ms) {
    __tm.push({id: ++__tid, at: __vt + Math.max(0, ms | 0), fn: fn});
    return __tid;
  };
  G.clearTimeout = function (id) { __tm = __tm.filter(function (t) { return t.id !== id; }); };
  G.location = {};
  Object.defineProperty(G.location, 'href', {
    get: function () { return __URL; },
    set: function (v) { __nav = String(v); }
  });
  function store() {
    if (__ls === null) {
      try { __ls = __LS ? JSON.parse(__LS) : {}; } catch (e) { __ls = {}; }
    }
    return __ls;
  }
  G.localStorage = {
    getItem: function (k) { var s = store(); return Object.prototype.hasOwnProperty.call(s, k) ? s[k] : null; },
    setItem: function (k, v) { store()[k] = String(v); __lsDirty = true; },
    removeItem: function (k) { delete store()[k]; __lsDirty = true; }
  };
  G.navigator = {userAgent: __UA, appVersion: __VER};
  G.atob = function (s) { var r = __atob(String(s)); if (r === null) throw new Error('InvalidCharacterError'); return r; };
  G.btoa = function (s) { var r = __btoa(String(s)); if (r === null) throw new Error('InvalidCharacterError'); return r; };
  // A synchronous request over the browser's network service.
  function XMLHttpRequest() { this.readyState = 0; this.status = 0; this.responseText = ''; this._h = ''; this._ct = null; }
  XMLHttpRequest.prototype.open = function (m, u) { this._m = String(m); this._u = String(u); this.readyState = 1; };
  XMLHttpRequest.prototype.setRequestHeader = function (k, v) { this._h += k + ': ' + v + '\r\n'; };
  XMLHttpRequest.prototype.getResponseHeader = function (k) { return /^content-type$/i.test(k) ? this._ct : null; };
  XMLHttpRequest.prototype.send = function (body) {
    var r = __net ? __net(this._m, this._u, body == null ? '' : String(body), this._h) : null;
    this.readyState = 4;
    if (r) { this.status = r[0]; this._ct = r[1]; this.responseText = r[2]; }
    if (typeof this.onload === 'function') this.onload();
  };
  G.XMLHttpRequest = XMLHttpRequest;
  G.crypto = {
    getRandomValues: function (a) {
      if (!a || typeof a.length !== 'number') throw new TypeError('getRandomValues');
      var u = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
      for (var at = 0; at < u.length; at += 65536) {
        var b = __rand ? __rand(Math.min(65536, u.length - at)) : null;
        if (!b) throw new Error('no random bytes');
        u.set(new Uint8Array(b), at);
      }
      return a;
    }
  };
})(globalThis);

// Calls the listeners of one target for one event type; the last value a listener returned is the result.
function __dispatchOn(t, type, ev) {
  var st = t === globalThis ? __win : t, all = st._l && st._l[type], r, l = all ? all.slice() : [];
  for (var i = 0; i < l.length; i++) {
    var e = l[i];
    if (e.o && all.indexOf(e) >= 0) all.splice(all.indexOf(e), 1);
    try {
      var v = typeof e.f === 'function' ? e.f.call(t, ev) : e.f.handleEvent(ev);
      if (v !== undefined) r = v;
    } catch (x) {
      __msg.push('JS: ' + x);
    }
  }
  return r;
}

function __dispatch(type, ev) {
  var r = __dispatchOn(globalThis, type, ev);
  if (ev && ev.defaultPrevented) __prev = 1;
  return r;
}

function __result(r) {
  var m = __msg.splice(0);
  if (r !== undefined && r !== null && r !== '') m.unshift(String(r));
  return m.join(' | ');
}

function __after(i) {}
function __finish() { __dispatch('DOMContentLoaded', {}); return __result(__dispatch('load', {})); }
function __tick() {
  if (!__tm.length) return 0;
  __tm.sort(function (a, b) { return a.at - b.at || a.id - b.id; });
  var t = __tm.shift();
  if (t.at > __vt) __vt = t.at;
  try { t.fn(); } catch (e) { __msg.push('JS: ' + e); }
  return __tm.length + 1;
}
function __fire(id, fields, kind) {
  __fromLive = 0;
  var ev = {id: id, fields: fields, kind: kind, defaultPrevented: false,
            preventDefault: function () { this.defaultPrevented = true; }};
  return __result(__dispatch(kind, ev));
}
function __live(id, fields, kind) { return __result(__dispatch('live', {id: id, fields: fields})); }
function __liveOn() { return __tm.length > 0; }
function __nextMs() {
  if (!__tm.length) return -1;
  var m = Infinity;
  for (var i = 0; i < __tm.length; i++) m = Math.min(m, __tm[i].at - __vt);
  return Math.max(0, m);
}
function __lsOut() { if (!__lsDirty) return null; __lsDirty = false; return JSON.stringify(__ls); }
function __aceShim() {}
