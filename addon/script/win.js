// The window half of the built-in script: the state the add-on reads back after each request, the virtual
// clock with its timer queue and the live step, the event objects and their dispatch, and the window's own
// members (URL, location, history, navigator, screen, console, dialogs and the small services).
var __msg = [], __al = [], __nav = '', __prev = 0, __sub = 0, __SC = [];
var __mut = 1, __outmut = 0, __W = [];
var __ls = null, __lsDirty = false;
// The window's own listeners and handlers live here, out of the reach of page globals of the same names.
var __win = {_l: null, _on: null};
// Timers: the queue, ids, the virtual clock, the current window and its tick count.
var __tm = [], __tmId = new Map(), __tid = 0, __vt = 0, __tend = 0, __tcount = 0;
// Live clock origin, WebSocket clock, and what the page is doing.
var __L0 = 0, __LV = 0, __wsVt = 0, __wsT0 = 0;
var __liveN = 0, __tmIdle = 0, __tmMut = 0, __rafUse = 0, __cvUse = 0, __liveT0 = 0, __rafStep = 0;
var __wsTried = 0, __wsN = 0, __axN = 0, __xhrQ = [];
var __raf = {n: 0, idle: 0, off: 0};
var __uact = 0, __wantMvSent = 0;
// Set by the document half: its DOMException maker.
var __fail = null;
// The page's origin, fixed from its address before any page script can change __URL.
var __origin0 = '';

var __geval = eval, __Fn = Function, __pthen = Promise.prototype.then, __pres = Promise.resolve();
var __trustedSet = new WeakSet();

// Real time in milliseconds on the add-on's clock (the system's when a session runs without one).
function __rnow() {
  var t = typeof __now === 'function' ? __now() : undefined;
  return typeof t === 'number' ? t : Date.now();
}
var __T0 = __rnow();
function __liveClock() { return __LV + (__rnow() - __L0); }
function __rt() { return __liveN ? __liveClock() : __wsVt + (__rnow() - __wsT0); }

function __err(e) {
  var t;
  try { t = e !== null && typeof e === 'object' && 'message' in e ? String(e.message) : String(e); }
  catch (x) { t = '?'; }
  __msg.push('JS: ' + t);
  if (typeof __dbg === 'function') {
    try { __dbg('blad: ' + t + (e && e.stack ? ' | ' + e.stack : '')); } catch (x) { /* the log is best effort */ }
  }
}
function __msgs() { return __msg.splice(0).join(' | '); }
function __clearStep() {
  __msg.length = 0;
  __al.length = 0;
  __prev = 0;
  __sub = 0;
  __nav = '';
}

// ---- timers
function __addTimer(f, ms, args, iv) {
  var d = Number(ms);
  d = d > 0 ? Math.min(Math.floor(d), 2147483647) : 0;
  var e = {f: f, a: args, t: __vt + d, id: ++__tid, ms: d};
  if (iv) { e.iv = 1; e.n = 0; if (e.ms < 10) e.ms = 10; }
  __tm.push(e);
  __tmId.set(e.id, e);
  return e.id;
}
function __clearTimer(id) {
  var e = __tmId.get(+id);
  if (!e) return;
  __tmId.delete(id);
  var i = __tm.indexOf(e);
  if (i >= 0) __tm.splice(i, 1);
}
function __runTimer(e) {
  try {
    if (typeof e.f === 'function') e.f.apply(globalThis, e.a || []);
    else __geval(String(e.f));
  } catch (x) {
    __err(x);
  }
}
function __tstart(span) {
  __tcount = 0;
  if (__wsTried && __wsN > 0) { __tend = Math.max(__vt, __rt()); return; }
  if (span === undefined && __rafUse && __liveN) span = 0;
  __tend = __vt + (span === undefined ? 3000 : span);
}
function __tick() {
  if (!__tm.length || __tcount >= 300) return 0;
  // On a live page an event runs its first due timer and leaves the rest to the next live step.
  if (__liveN && __tcount > 0 && __rnow() - __liveT0 > (__cvUse ? 100 : 250)) return 0;
  var best = __tm[0], bi = 0;
  for (var i = 1; i < __tm.length; i++) {
    var c = __tm[i];
    if (c.t < best.t || (c.t === best.t && c.id < best.id)) { best = c; bi = i; }
  }
  if (best.t > __tend) return 0;
  if (__wsN > 0 && best.t > Math.max(__wsVt, __rt())) return 0;
  __tm.splice(bi, 1);
  __tcount++;
  if (best.t > __vt) __vt = best.t;
  if (!best.iv) __tmId.delete(best.id);
  var c0 = __cmut, m0 = typeof __mem === 'function' ? __mem() : 0;
  __runTimer(best);
  if (__cmut !== c0 && best.ms < 1000) {
    if (__tmMut) __tmIdle = 0;
    __tmMut = 1;
  }
  if (m0 && typeof __dbg === 'function' && __mem() - m0 > 4000000) {
    __dbg('timer: +' + Math.round((__mem() - m0) / 1048576) + ' MB, zegar ' + __vt + ' ms, opoznienie ' + best.ms +
      (best.iv ? ' interwal ' : ' jednorazowy ') + String(best.f).slice(0, 160));
  }
  if (best.iv && __tmId.get(best.id) === best) {
    if (best.n < 3 || __wsN > 0 || __axN > 0) {
      best.n++;
      best.t = __vt + best.ms;
      __tm.push(best);
    } else {
      __tmId.delete(best.id);
    }
  }
  return 1;
}
function __timers() { __tstart(); while (__tick()) { /* until nothing is due */ } }
function __live(i, fields, kind) {
  __liveN++;
  __tmIdle = 1;
  __clearStep();
  __liveMark();
  if (__liveN === 1) { __L0 = __rnow(); __LV = __vt; }
  var lc = __liveClock();
  if (lc > __vt) __vt = lc;
  __pump('bxPull');
  if (fields) {
    for (var k = 0; k < fields.length; k++) {
      var f = fields[k];
      if (f && (f[0] === '__kvsy' || f[1] === '__kvsy')) __pump('scroll', f[2]);
    }
  }
  __pump('wsPump');
  __pump('axPump');
  __liveT0 = __rnow();
  __rafStep = 0;
  __tstart(__rafUse || __wsTried || __axN > 0 ? 0 : 1000);
  return __msgs();
}
// The hooks later parts of the script install (layout boxes, scrolling, sockets, background requests).
function __pump(name, arg) {
  var f = __hk[name];
  if (typeof f !== 'function') return;
  try { f(arg); } catch (e) { __err(e); }
}
function __nextMs() {
  var m = Infinity;
  for (var i = 0; i < __tm.length; i++) if (__tm[i].t - __vt < m) m = __tm[i].t - __vt;
  if (__outPending()) m = Math.min(m, __outWait());
  return m === Infinity ? -1 : Math.max(0, Math.round(m));
}
function __liveOn() {
  if (__wsN > 0 || __axN > 0 || __xhrQ.length > 0) return 1;
  if ((__wsTried || __rafUse) && __tm.length) return 1;
  if (__tmMut && __liveN < 15000) {
    if (__outPending()) return 1;
    for (var i = 0; i < __tm.length; i++) if (__tm[i].ms < 1000) return 1;
  }
  return 0;
}
function __tmInfo() {
  var due = 0;
  for (var i = 0; i < __tm.length; i++) if (__tm[i].t <= __tend) due++;
  return 'timery ' + __tm.length + ', gotowe ' + due + ', zegar ' + __vt + ' ms, okno do ' + __tend +
    ' ms, uruchomione ' + __tcount;
}
function __perfNow() { return __liveN ? Math.max(__liveClock(), __vt) : __rnow() - __T0 + __vt; }

// ---- events
function Event(type, init) {
  if (!(this instanceof Event)) throw new TypeError("Failed to construct 'Event': Please use the 'new' operator.");
  if (arguments.length < 1)
    throw new TypeError("Failed to construct 'Event': 1 argument required, but only 0 present.");
  init = init || {};
  this.type = String(type);
  this.bubbles = !!init.bubbles;
  this.cancelable = !!init.cancelable;
  this.composed = !!init.composed;
  this.defaultPrevented = false;
  this.target = null;
  this.currentTarget = null;
  this.eventPhase = 0;
  this.timeStamp = __perfNow();
  this.returnValue = true;
  this.detail = init.detail !== undefined ? init.detail : null;
  this._stop = 0;
  this._imm = 0;
}
(function () {
  'use strict';
  var P = Event.prototype, C = {NONE: 0, CAPTURING_PHASE: 1, AT_TARGET: 2, BUBBLING_PHASE: 3};
  for (var k in C) { Event[k] = C[k]; P[k] = C[k]; }
  function m(name, f) { Object.defineProperty(P, name, {value: f, writable: true, configurable: true}); }
  m('preventDefault', function () { if (this.cancelable) { this.defaultPrevented = true; this.returnValue = false; } });
  m('stopPropagation', function () { this._stop = 1; });
  m('stopImmediatePropagation', function () { this._stop = 1; this._imm = 1; });
  m('composedPath', function () {
    var t = this.target;
    if (!t || !this.eventPhase) return [];
    var p = [t];
    for (var n = __evParent(t, this.type); n; n = __evParent(n, this.type)) p.push(n);
    return p;
  });
  m('initEvent', function (type, bubbles, cancelable) {
    this.type = String(type);
    this.bubbles = !!bubbles;
    this.cancelable = !!cancelable;
  });
  m('initCustomEvent', function (type, b, c, detail) { this.initEvent(type, b, c); this.detail = detail; });
  m('initUIEvent', function (type, b, c, view, detail) {
    this.initEvent(type, b, c); this.view = view; this.detail = detail;
  });
  m('initMouseEvent', function (type, b, c, view, detail, sx, sy, cx, cy) {
    this.initEvent(type, b, c);
    this.view = view; this.detail = detail;
    this.screenX = sx; this.screenY = sy; this.clientX = cx; this.clientY = cy;
  });
  m('initKeyboardEvent', function (type, b, c) { this.initEvent(type, b, c); });
  Object.defineProperty(P, 'srcElement', {get: function () { return this.target; }, configurable: true});
  Object.defineProperty(P, 'cancelBubble', {get: function () { return !!this._stop; },
    set: function (v) { if (v) this._stop = 1; }, configurable: true});
  // Only the browser's own events are trusted: a page cannot mark one itself.
  Object.defineProperty(P, 'isTrusted', {get: function () { return __trustedSet.has(this); }, configurable: true});
  Object.defineProperty(P, 'constructor', {value: Event, writable: true, configurable: true});

  var MOUSE = {button: 0, buttons: 0, movementX: 0, movementY: 0, view: null, detail: 0, clientX: 0, clientY: 0,
    pageX: 0, pageY: 0, screenX: 0, screenY: 0, offsetX: 0, offsetY: 0, ctrlKey: false, shiftKey: false,
    altKey: false, metaKey: false, relatedTarget: null, which: 1};
  var POINTER = {pointerId: 1, pointerType: 'mouse', isPrimary: true, width: 1, height: 1, pressure: 0,
    tangentialPressure: 0, tiltX: 0, tiltY: 0, twist: 0, altitudeAngle: Math.PI / 2, azimuthAngle: 0};
  for (k in MOUSE) if (k !== 'which') POINTER[k] = MOUSE[k];
  var CLASSES = [
    ['MouseEvent', MOUSE],
    ['KeyboardEvent', {key: '', code: '', keyCode: 0, charCode: 0, which: 0, ctrlKey: false, shiftKey: false,
      altKey: false, metaKey: false, repeat: false}],
    ['CustomEvent', {detail: null}],
    ['UIEvent', {view: null, detail: 0}],
    ['FocusEvent', {relatedTarget: null}],
    ['InputEvent', {data: null, inputType: ''}],
    ['PointerEvent', POINTER, 'MouseEvent'],
    ['WheelEvent', {deltaX: 0, deltaY: 0}],
    ['TouchEvent', {touches: [], changedTouches: []}],
    ['ProgressEvent', {loaded: 0, total: 0, lengthComputable: false}],
    ['ErrorEvent', {message: '', error: null}],
    ['MessageEvent', {data: null, origin: ''}],
    ['HashChangeEvent', {oldURL: '', newURL: ''}],
    ['PopStateEvent', {state: null}],
    ['SubmitEvent', {submitter: null}],
    ['AnimationEvent', {}],
    ['TransitionEvent', {}],
    ['CloseEvent', {code: 0, reason: '', wasClean: false}],
    ['CompositionEvent', {data: ''}],
    ['BeforeUnloadEvent', {returnValue: ''}],
    ['PageTransitionEvent', {persisted: false}],
    ['StorageEvent', {key: null, oldValue: null, newValue: null, url: '', storageArea: null}],
    ['PromiseRejectionEvent', {promise: null, reason: undefined}],
    ['DragEvent', {dataTransfer: null}],
    ['ClipboardEvent', {clipboardData: null}],
    ['FormDataEvent', {formData: null}],
    ['ToggleEvent', {oldState: '', newState: ''}],
    ['SecurityPolicyViolationEvent', {violatedDirective: ''}],
    ['DeviceOrientationEvent', {alpha: null, beta: null, gamma: null, absolute: false}],
    ['DeviceMotionEvent', {acceleration: null, interval: 0}],
    ['GamepadEvent', {gamepad: null}],
    ['MediaQueryListEvent', {matches: false, media: ''}]
  ];
  var made = {};
  CLASSES.forEach(function (d) {
    var fields = d[1];
    var C = function (type, init) {
      Event.call(this, type, init);
      init = init || {};
      for (var f in fields) {
        var v = init[f];
        this[f] = v !== undefined ? v : Array.isArray(fields[f]) ? [] : fields[f];
      }
    };
    C.prototype = Object.create((d[2] ? made[d[2]] : Event).prototype);
    Object.defineProperty(C.prototype, 'constructor', {value: C, writable: true, configurable: true});
    Object.defineProperty(C, 'name', {value: d[0]});
    made[d[0]] = C;
    globalThis[d[0]] = C;
  });
  var PP = made.PointerEvent.prototype;
  PP.getCoalescedEvents = function () { return [this]; };
  PP.getPredictedEvents = function () { return []; };
  globalThis.Event = Event;
})();

// The next node on an event's way up: parents, shadow hosts, then the window after the main document (never
// for load, which the load of an image, script or frame must not pass on to the window).
function __evParent(n, type) {
  if (n === globalThis) return null;
  if (n._p) return n._p;
  if (n._host) return n._host;
  if (n === __doc && type !== 'load') return globalThis;
  return null;
}
function __setF(ev, k, v) {
  try { ev[k] = v; } catch (e) { /* a getter-only field: redefined below */ }
  if (ev[k] !== v) Object.defineProperty(ev, k, {value: v, writable: true, configurable: true, enumerable: true});
}
function __trusted(ev) { __trustedSet.add(ev); return ev; }
// The handler of a node for a type: its handler property, else (elements) its on... attribute compiled once.
function __handler(n, type) {
  if (n === globalThis) {
    var w = __win._on && __win._on[type];
    if (w) return w;
    w = globalThis['on' + type];
    return typeof w === 'function' ? w : null;
  }
  if (n._on && Object.prototype.hasOwnProperty.call(n._on, type)) return n._on[type];
  if (n.nodeType === 9) {
    var d = n['on' + type];
    return typeof d === 'function' ? d : null;
  }
  if (n.nodeType !== 1 || !n._a) return null;
  var src = n._a['on' + type];
  if (src === undefined) return null;
  var cc = n._onc || (n._onc = Object.create(null)), got = cc[type];
  if (got && got.src === src) return got.f;
  var f = null;
  try { f = new __Fn('event', src); } catch (e) { __msg.push('JS: ' + e); }
  cc[type] = {src: src, f: f};
  return f;
}
function __invoke(n, ev, phase) {
  __setF(ev, 'currentTarget', n);
  __setF(ev, 'eventPhase', phase);
  var type = ev.type;
  if (phase !== 1) {
    var h = __handler(n, type);
    if (h) __callL(h, n, ev);
    if (ev._imm) return;
  }
  var st = n === globalThis ? __win : n, all = st._l && st._l[type];
  if (!all || !all.length) return;
  var l = all.slice();
  for (var i = 0; i < l.length; i++) {
    var e = l[i];
    if ((phase === 1 && !e.c) || (phase === 3 && e.c)) continue;
    if (e.o) {
      var k = all.indexOf(e);
      if (k < 0) continue;
      all.splice(k, 1);
    }
    __callL(e.f, n, ev);
    if (ev._imm) return;
  }
}
function __callL(f, n, ev) {
  var r;
  try {
    if (typeof f === 'function') r = f.call(n, ev);
    else if (f && typeof f.handleEvent === 'function') r = f.handleEvent(ev);
  } catch (x) {
    __err(x);
    return;
  }
  if (r === false) ev.preventDefault();
}
function __dispatch(t, ev) {
  if (!(ev instanceof Event)) {
    var o = ev || {}, e2 = new Event(o.type, o);
    for (var k in o) if (!(k in e2) || k === 'detail') { try { e2[k] = o[k]; } catch (x) { /* kept */ } }
    ev = e2;
  }
  __setF(ev, 'target', t);
  ev._stop = 0;
  ev._imm = 0;
  var path = [];
  for (var n = __evParent(t, ev.type); n; n = __evParent(n, ev.type)) path.push(n);
  for (var i = path.length - 1; i >= 0 && !ev._stop; i--) __invoke(path[i], ev, 1);
  if (!ev._stop) __invoke(t, ev, 2);
  if (ev.bubbles) for (i = 0; i < path.length && !ev._stop; i++) __invoke(path[i], ev, 3);
  if (!ev._stop && ev.bubbles && path.length && __hk.frameWin) {
    var fw = __hk.frameWin(path[path.length - 1]);
    if (fw) __invoke(fw, ev, 3);
  }
  __setF(ev, 'currentTarget', null);
  __setF(ev, 'eventPhase', 0);
  return !ev.defaultPrevented;
}
// Fires a new event of the browser's making on a node.
function __fireOn(t, type, bubbles, cls, init) {
  init = init || {};
  init.bubbles = bubbles;
  var ev = __trusted(new (cls || Event)(type, init));
  return __dispatch(t, ev);
}

// ---- URL and URLSearchParams
var __URLmod = (function () {
  'use strict';
  var DEF = {'http:': '80', 'https:': '443', 'ftp:': '21', 'ws:': '80', 'wss:': '443'};
  var SPECIAL = {'http:': 1, 'https:': 1, 'ftp:': 1, 'ws:': 1, 'wss:': 1, 'file:': 1};
  var SCHEME = /^([A-Za-z][A-Za-z0-9+.\-]*):/;
  function bad(t) { return new TypeError('Invalid URL: ' + t); }
  function normPath(p) {
    var segs = p.split('/'), out = [];
    for (var i = 0; i < segs.length; i++) {
      var s = segs[i], last = i === segs.length - 1;
      if (s === '..') {
        if (out.length > 1) out.pop();
        if (last) out.push('');
      } else if (s === '.') {
        if (last) out.push('');
      } else {
        out.push(s);
      }
    }
    var r = out.join('/');
    if (r.charAt(0) !== '/') r = '/' + r;
    return r;
  }
  // Splits an absolute address into its parts; null when it does not fit.
  function parse(t) {
    var m = SCHEME.exec(t);
    if (!m) return null;
    var u = {protocol: m[1].toLowerCase() + ':', username: '', password: '', hostname: '', port: '', pathname: '',
      search: '', hash: '', auth: false};
    var rest = t.slice(m[0].length), h = rest.indexOf('#');
    if (h >= 0) { u.hash = rest.slice(h); rest = rest.slice(0, h); }
    var q = rest.indexOf('?');
    if (q >= 0) { u.search = rest.slice(q); rest = rest.slice(0, q); }
    // Special schemes read a backslash as "/", and a network one always has an authority however many slashes lead.
    if (SPECIAL[u.protocol]) rest = rest.replace(/\\/g, '/');
    if (SPECIAL[u.protocol] && u.protocol !== 'file:') rest = '//' + rest.replace(/^\/*/, '');
    if (rest.slice(0, 2) === '//') {
      u.auth = true;
      rest = rest.slice(2);
      var sl = rest.indexOf('/'), a = sl < 0 ? rest : rest.slice(0, sl);
      rest = sl < 0 ? '' : rest.slice(sl);
      var at = a.lastIndexOf('@');
      if (at >= 0) {
        var ui = a.slice(0, at), c = ui.indexOf(':');
        u.username = c < 0 ? ui : ui.slice(0, c);
        u.password = c < 0 ? '' : ui.slice(c + 1);
        a = a.slice(at + 1);
      }
      var host = a, port = '';
      if (a.charAt(0) === '[') {
        var e = a.indexOf(']');
        if (e < 0 || !/^\[[0-9A-Fa-f:.]+\]$/.test(a.slice(0, e + 1))) return null;
        host = a.slice(0, e + 1);
        a = a.slice(e + 1);
        if (a && a.charAt(0) !== ':') return null;
        port = a.slice(1);
      } else {
        var pc = a.indexOf(':');
        if (pc >= 0) { host = a.slice(0, pc); port = a.slice(pc + 1); }
      }
      if (port !== '') {
        if (!/^[0-9]+$/.test(port) || +port > 65535) return null;
        port = String(+port);
      }
      if (/[\s<>^|%]/.test(host)) return null;
      u.hostname = host.toLowerCase();
      if (!u.hostname && SPECIAL[u.protocol] && u.protocol !== 'file:') return null;
      u.port = DEF[u.protocol] === port ? '' : port;
    }
    u.pathname = SPECIAL[u.protocol] ? normPath(rest) : rest;
    if (u.search === '?') u.search = '';
    if (u.hash === '#') u.hash = '';
    return u;
  }
  function hostOf(u) { return u.hostname + (u.port ? ':' + u.port : ''); }
  function prefix(u) {
    if (!u.auth) return u.protocol;
    var ui = u.username || u.password ?
      u.username + (u.password ? ':' + u.password : '') + '@' : '';
    return u.protocol + '//' + ui + hostOf(u);
  }
  function href(u) { return prefix(u) + u.pathname + u.search + u.hash; }
  function origin(u) { return u.auth ? u.protocol + '//' + hostOf(u) : 'null'; }
  // The absolute form of a text against a base record; null when it cannot be made.
  function resolve(t, base) {
    var m = SCHEME.exec(t);
    if (m) {
      // "http:g" against an http: base is relative, as browsers read it.
      if (!base || m[1].toLowerCase() + ':' !== base.protocol || !SPECIAL[base.protocol] ||
        t.slice(m[0].length, m[0].length + 2) === '//') return parse(t);
      t = t.slice(m[0].length);
    }
    if (!base) return null;
    var b = base;
    if (t.slice(0, 2) === '//') return parse(b.protocol + t);
    var nofrag = prefix(b) + b.pathname + b.search;
    if (t === '') return parse(nofrag);
    if (t.charAt(0) === '#') return parse(nofrag + t);
    if (!b.auth && !SPECIAL[b.protocol]) return null;
    if (t.charAt(0) === '?') return parse(prefix(b) + b.pathname + t);
    if (t.charAt(0) === '/') return parse(prefix(b) + t);
    var p = b.pathname, dir = p.slice(0, p.lastIndexOf('/') + 1);
    return parse(prefix(b) + dir + t);
  }

  function dec(s) {
    var t = s.replace(/\+/g, ' ');
    try { return decodeURIComponent(t); } catch (e) { return t; }
  }
  function enc(s) {
    return encodeURIComponent(s).replace(/%20/g, '+').replace(/[!'()~]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase();
    });
  }
  function parseQuery(s, list) {
    if (s.charAt(0) === '?') s = s.slice(1);
    var parts = s.split('&');
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i];
      if (!p) continue;
      var e = p.indexOf('=');
      list.push(e < 0 ? [dec(p), ''] : [dec(p.slice(0, e)), dec(p.slice(e + 1))]);
    }
  }
  function URLSearchParams(init) {
    if (!(this instanceof URLSearchParams)) throw new TypeError("Failed to construct 'URLSearchParams'");
    this._p = [];
    this._u = null;
    if (init === undefined || init === null) return;
    if (init instanceof URLSearchParams) { this._p = init._p.map(function (x) { return [x[0], x[1]]; }); return; }
    if (typeof init === 'object') {
      if (typeof init[Symbol.iterator] === 'function') {
        var self = this;
        Array.from(init).forEach(function (pair) {
          var a = Array.from(pair);
          if (a.length !== 2) throw new TypeError("Failed to construct 'URLSearchParams': Invalid pair");
          self._p.push([String(a[0]), String(a[1])]);
        });
        return;
      }
      for (var k in init) if (Object.prototype.hasOwnProperty.call(init, k)) this._p.push([k, String(init[k])]);
      return;
    }
    parseQuery(String(init), this._p);
  }
  function touch(sp) {
    if (!sp._u) return;
    var s = sp.toString();
    sp._u._r.search = s ? '?' + s : '';
  }
  var SP = URLSearchParams.prototype;
  var spm = {
    append: function (n, v) { this._p.push([String(n), String(v)]); touch(this); },
    'delete': function (n) {
      n = String(n);
      this._p = this._p.filter(function (x) { return x[0] !== n; });
      touch(this);
    },
    get: function (n) {
      n = String(n);
      for (var i = 0; i < this._p.length; i++) if (this._p[i][0] === n) return this._p[i][1];
      return null;
    },
    getAll: function (n) {
      n = String(n);
      return this._p.filter(function (x) { return x[0] === n; }).map(function (x) { return x[1]; });
    },
    has: function (n) { n = String(n); return this._p.some(function (x) { return x[0] === n; }); },
    set: function (n, v) {
      n = String(n); v = String(v);
      var out = [], done = false;
      for (var i = 0; i < this._p.length; i++) {
        var x = this._p[i];
        if (x[0] !== n) out.push(x);
        else if (!done) { out.push([n, v]); done = true; }
      }
      if (!done) out.push([n, v]);
      this._p = out;
      touch(this);
    },
    sort: function () {
      var ix = this._p.map(function (x, i) { return [x, i]; });
      ix.sort(function (a, b) { return a[0][0] < b[0][0] ? -1 : a[0][0] > b[0][0] ? 1 : a[1] - b[1]; });
      this._p = ix.map(function (x) { return x[0]; });
      touch(this);
    },
    forEach: function (cb, thisArg) {
      var l = this._p.slice();
      for (var i = 0; i < l.length; i++) cb.call(thisArg, l[i][1], l[i][0], this);
    },
    keys: function () { return this._p.map(function (x) { return x[0]; })[Symbol.iterator](); },
    values: function () { return this._p.map(function (x) { return x[1]; })[Symbol.iterator](); },
    entries: function () { return this._p.map(function (x) { return [x[0], x[1]]; })[Symbol.iterator](); },
    toString: function () { return this._p.map(function (x) { return enc(x[0]) + '=' + enc(x[1]); }).join('&'); }
  };
  for (var k in spm) Object.defineProperty(SP, k, {value: spm[k], writable: true, configurable: true});
  Object.defineProperty(SP, Symbol.iterator, {value: spm.entries, writable: true, configurable: true});
  Object.defineProperty(SP, 'size', {get: function () { return this._p.length; }, configurable: true});

  var blobs = new Map(), blobN = 0;
  function baseOf(b) {
    if (b === undefined) return null;
    if (b instanceof URL) return b._r;
    var r = parse(String(b).trim());
    if (!r) throw bad(String(b));
    return r;
  }
  function URL(url, base) {
    if (!(this instanceof URL)) throw new TypeError("Failed to construct 'URL': Please use the 'new' operator");
    var t = String(url).trim(), r = resolve(t, baseOf(base));
    if (!r) throw bad(t);
    this._r = r;
    this._sp = null;
  }
  var UP = URL.prototype;
  function acc(name, get, set) {
    Object.defineProperty(UP, name, {get: get, set: set || function () {}, enumerable: true, configurable: true});
  }
  function reparse(self, t) {
    var r = parse(t);
    if (r) { self._r = r; if (self._sp) { self._sp._p = []; parseQuery(r.search, self._sp._p); } }
  }
  acc('href', function () { return href(this._r); }, function (v) {
    var t = String(v).trim(), r = parse(t);
    if (!r) throw bad(t);
    reparse(this, t);
  });
  acc('protocol', function () { return this._r.protocol; }, function (v) {
    var p = String(v).replace(/:.*$/, '').toLowerCase();
    if (/^[a-z][a-z0-9+.\-]*$/.test(p)) {
      this._r.protocol = p + ':';
      if (DEF[this._r.protocol] === this._r.port) this._r.port = '';
    }
  });
  acc('username', function () { return this._r.username; },
    function (v) { if (this._r.auth) this._r.username = String(v); });
  acc('password', function () { return this._r.password; },
    function (v) { if (this._r.auth) this._r.password = String(v); });
  acc('hostname', function () { return this._r.hostname; }, function (v) {
    var h = String(v).toLowerCase();
    if (this._r.auth && h && !/[\s\/?#:@]/.test(h.charAt(0) === '[' ? '' : h)) this._r.hostname = h;
  });
  acc('port', function () { return this._r.port; }, function (v) {
    var p = String(v);
    if (!this._r.auth) return;
    if (p === '') { this._r.port = ''; return; }
    var m = /^[0-9]+/.exec(p);
    if (!m || +m[0] > 65535) return;
    p = String(+m[0]);
    this._r.port = DEF[this._r.protocol] === p ? '' : p;
  });
  acc('host', function () { return hostOf(this._r); }, function (v) {
    var s = String(v), c = s.lastIndexOf(':');
    if (c > s.lastIndexOf(']')) { this.hostname = s.slice(0, c); this.port = s.slice(c + 1); }
    else this.hostname = s;
  });
  acc('pathname', function () { return this._r.pathname; }, function (v) {
    var p = String(v);
    if (SPECIAL[this._r.protocol]) this._r.pathname = normPath(p.charAt(0) === '/' ? p : '/' + p);
    else if (this._r.auth) this._r.pathname = p;
  });
  acc('search', function () { return this._r.search; }, function (v) {
    var s = String(v);
    if (s.charAt(0) === '?') s = s.slice(1);
    this._r.search = s ? '?' + s : '';
    if (this._sp) { this._sp._p = []; parseQuery(s, this._sp._p); }
  });
  acc('hash', function () { return this._r.hash; }, function (v) {
    var s = String(v);
    if (s.charAt(0) === '#') s = s.slice(1);
    this._r.hash = s ? '#' + s : '';
  });
  acc('origin', function () { return origin(this._r); });
  acc('searchParams', function () {
    if (!this._sp) { this._sp = new URLSearchParams(this._r.search); this._sp._u = this; }
    return this._sp;
  });
  ['toString', 'toJSON'].forEach(function (k) {
    Object.defineProperty(UP, k, {value: function () { return href(this._r); }, writable: true, configurable: true});
  });
  URL.canParse = function (url, base) {
    try { return !!resolve(String(url).trim(), baseOf(base)); } catch (e) { return false; }
  };
  URL.createObjectURL = function (blob) {
    var u = 'blob:' + __origin0 + '/' + (++blobN);
    blobs.set(u, blob);
    return u;
  };
  URL.revokeObjectURL = function (u) { blobs.delete(String(u)); };
  return {URL: URL, URLSearchParams: URLSearchParams, parse: parse, resolve: resolve, href: href, origin: origin,
    blobs: blobs};
})();
function __blobText(u) {
  var b = __URLmod.blobs.get(String(u));
  if (b === undefined) return null;
  if (b && typeof b._text === 'string') return b._text;
  return b && typeof b.text === 'string' ? b.text : null;
}
// The absolute form of an address against the page's, or null.
function __abs(t) {
  var r = __URLmod.resolve(String(t).trim(), __URLmod.parse(__URL));
  return r ? __URLmod.href(r) : null;
}
// Every navigation the page asks for goes through here: only network addresses reach the browser, which
// treats none of them as its own command.
var __NAVOK = {'http:': 1, 'https:': 1, 'ftp:': 1};
function __navTo(t) {
  var s = String(t), a = __abs(s), r = a ? __URLmod.parse(a) : null;
  if (!r || !__NAVOK[r.protocol]) {
    var sch = /^\s*([A-Za-z][A-Za-z0-9+.\-]*):/.exec(s);
    __msg.push('JS: przejscie pominiete (' + (sch ? sch[1].toLowerCase() + ':' : 'zly adres') + ')');
    return;
  }
  __nav = a;
}

(function (G) {
  'use strict';
  var U = __URLmod;
  __origin0 = (function () { var r = U.parse(String(__URL || '')); return r ? U.origin(r) : 'null'; })();
  G.window = G;
  G.self = G;
  G.top = G;
  G.parent = G;
  G.frames = G;
  G.opener = null;
  G.closed = false;
  G.name = '';
  G.length = 0;
  G.frameElement = null;
  G.isSecureContext = true;
  G.origin = __origin0;
  ['onload', 'onerror', 'onsubmit', 'onchange', 'onclick', 'onfocus', 'onblur', 'onresize', 'onscroll', 'onkeydown',
    'onkeyup', 'onmousedown', 'onmouseup', 'onmousemove', 'onmouseover', 'onmouseout', 'oninput', 'onfocusin',
    'onfocusout', 'onbeforeunload', 'onunload', 'onhashchange', 'onpopstate', 'onmessage'].forEach(function (k) {
    if (!(k in G)) G[k] = null;
  });
  function Window() { throw new TypeError('Illegal constructor'); }
  Object.defineProperty(Window, Symbol.hasInstance, {value: function (o) { return o === G; }});
  G.Window = Window;
  G.URL = U.URL;
  G.webkitURL = U.URL;
  G.URLSearchParams = U.URLSearchParams;

  // ---- timers
  G.setTimeout = function (f, ms) { return __addTimer(f, ms, Array.prototype.slice.call(arguments, 2), false); };
  G.setInterval = function (f, ms) { return __addTimer(f, ms, Array.prototype.slice.call(arguments, 2), true); };
  G.setImmediate = function (f) { return __addTimer(f, 0, Array.prototype.slice.call(arguments, 1), false); };
  G.clearTimeout = G.clearInterval = G.clearImmediate = function (id) { __clearTimer(id); };
  G.requestAnimationFrame = function (f) {
    if (!__raf.off) __rafUse = 1;
    __raf.n++;
    var id = __addTimer(function () {
      var c0 = __cmut;
      try { f(__perfNow()); } catch (x) { __err(x); }
      if (__cmut === c0) {
        if (++__raf.idle > 30) { __rafUse = 0; __raf.off = 1; }
      } else {
        __raf.idle = 0;
        if (__raf.off) { __raf.off = 0; __rafUse = 1; }
      }
    }, 16, null, false);
    var e = __tmId.get(id);
    if (!__liveN) {
      // Only a few frames run while the page loads.
      if (__raf.n >= 5) e.t = __vt + 3100;
    } else if (!__cvUse && __rafStep < 30 && __rnow() - __liveT0 < 200 && e.t <= __liveClock() + 16) {
      if (e.t > __tend) __tend = e.t;
      __rafStep++;
    } else if (e.t <= __tend) {
      e.t = __tend + 1;
    }
    return id;
  };
  G.cancelAnimationFrame = G.cancelIdleCallback = function (id) { __clearTimer(id); };
  G.requestIdleCallback = function (f) {
    return __addTimer(function () { f({didTimeout: false, timeRemaining: function () { return 10; }}); }, 1, null,
      false);
  };
  G.queueMicrotask = function (f) {
    __pthen.call(__pres, function () { try { f(); } catch (x) { __err(x); } });
  };
  G.performance = {now: __perfNow, timeOrigin: Date.now() - __perfNow()};

  // ---- location and history
  var hstack = [], hstate = null;
  function cur() { return U.parse(String(__URL)) || U.parse('about:blank'); }
  function noHash(u) { return U.href(u).replace(/#.*$/, ''); }
  function later(f) { __addTimer(f, 0, null, false); }
  function setHash(v) {
    var s = String(v);
    if (s.charAt(0) !== '#') s = '#' + s;
    var u = cur(), old = U.href(u), nu = noHash(u) + (s === '#' ? '' : s);
    if (nu === old) return;
    hstack.push(old);
    __URL = nu;
    later(function () {
      __dispatch(G, __trusted(new G.HashChangeEvent('hashchange', {oldURL: old, newURL: nu})));
    });
  }
  var location = {};
  function lacc(name, get, set) {
    Object.defineProperty(location, name, {get: get, set: set || function () {}, enumerable: true, configurable: true});
  }
  lacc('href', function () { return String(__URL); }, __navTo);
  ['protocol', 'host', 'hostname', 'port', 'origin'].forEach(function (k) {
    lacc(k, function () {
      var u = cur();
      return k === 'origin' ? U.origin(u) : k === 'host' ? u.hostname + (u.port ? ':' + u.port : '') : u[k];
    });
  });
  lacc('pathname', function () { return cur().pathname; }, function (v) {
    var u = cur(), p = String(v);
    u.pathname = p.charAt(0) === '/' ? p : '/' + p;
    __navTo(U.href(u));
  });
  lacc('search', function () { return cur().search; }, function (v) {
    var u = cur(), s = String(v);
    u.search = s === '' ? '' : s.charAt(0) === '?' ? s : '?' + s;
    u.hash = '';
    __navTo(U.href(u));
  });
  lacc('hash', function () { return cur().hash; }, setHash);
  Object.defineProperty(location, 'ancestorOrigins', {value: [], enumerable: true});
  var lm = {
    assign: function (u) { __navTo(u); },
    replace: function (u) { __navTo(u); },
    reload: function () { __navTo(__URL); },
    toString: function () { return String(__URL); }
  };
  for (var k in lm) Object.defineProperty(location, k, {value: lm[k], writable: true, configurable: true});
  Object.defineProperty(G, 'location', {get: function () { return location; }, set: __navTo, configurable: true});

  function stateUrl(url) {
    if (url === undefined || url === null) return;
    var a = __abs(String(url));
    if (a === null) return;
    if (U.origin(U.parse(a)) !== __origin0)
      throw __fail('Failed to execute \'pushState\' on \'History\': A history state object with URL \'' + a +
        '\' cannot be created in a document with origin \'' + __origin0 + '\'.', 'SecurityError');
    __URL = a;
  }
  var history = {scrollRestoration: 'auto'};
  Object.defineProperty(history, 'length', {get: function () { return hstack.length + 1; }, enumerable: true});
  Object.defineProperty(history, 'state', {get: function () { return hstate; }, enumerable: true});
  var hm = {
    pushState: function (st, title, url) { stateUrl(url); hstate = st === undefined ? null : st; },
    replaceState: function (st, title, url) { stateUrl(url); hstate = st === undefined ? null : st; },
    back: function () {
      if (!hstack.length) return;
      var old = String(__URL), to = hstack.pop(), ou = U.parse(old), tu = U.parse(to);
      __URL = to;
      later(function () {
        __dispatch(G, __trusted(new G.PopStateEvent('popstate', {state: null})));
        if (ou && tu && ou.hash !== tu.hash && noHash(ou) === noHash(tu))
          __dispatch(G, __trusted(new G.HashChangeEvent('hashchange', {oldURL: old, newURL: to})));
      });
    },
    forward: function () {},
    go: function (d) { if (d < 0) this.back(); }
  };
  for (k in hm) Object.defineProperty(history, k, {value: hm[k], writable: true, configurable: true});
  G.history = history;

  // ---- navigator and screen
  var ua = __UA ? String(__UA) : 'Mozilla/5.0 (Amiga; AmigaOS 3.x; m68k; rv:128.0) Gecko/20100101 Korvane/' +
    (__VER || '1') + ' Firefox/128.0';
  function none() {}
  function resolved(v) { return function () { return Promise.resolve(v); }; }
  function emptyList(withRefresh) {
    var a = [];
    a.item = function () { return null; };
    a.namedItem = function () { return null; };
    if (withRefresh) a.refresh = none;
    return a;
  }
  var paren = /\(([^)]*)\)/.exec(ua);
  var nav = {
    userAgent: ua,
    appCodeName: 'Mozilla',
    appName: 'Netscape',
    appVersion: ua.indexOf('Mozilla/') === 0 ? ua.slice(8) : '5.0',
    product: 'Gecko',
    productSub: '20100101',
    vendor: '',
    vendorSub: '',
    language: 'pl-PL',
    languages: ['pl-PL', 'pl', 'en-US', 'en'],
    platform: /Windows/.test(ua) ? 'Win32' : /Mac/.test(ua) ? 'MacIntel' : /Linux|X11/.test(ua) ? 'Linux x86_64' :
      'AmigaOS',
    oscpu: paren && paren[1].split(';')[0].trim() ? paren[1].split(';')[0].trim() : 'AmigaOS',
    cookieEnabled: true,
    onLine: true,
    doNotTrack: '1',
    hardwareConcurrency: 1,
    maxTouchPoints: 0,
    webdriver: false,
    pdfViewerEnabled: false,
    plugins: emptyList(true),
    mimeTypes: emptyList(false),
    javaEnabled: function () { return false; },
    sendBeacon: function () { return true; },
    clipboard: {writeText: resolved(undefined), readText: resolved('')},
    permissions: {query: function () { return Promise.resolve({state: 'denied', onchange: null}); }},
    connection: {effectiveType: '2g', downlink: 0.1, rtt: 2000, saveData: true, addEventListener: none,
      removeEventListener: none},
    storage: {estimate: function () { return Promise.resolve({quota: 0, usage: 0}); }},
    vibrate: function () { return false; },
    registerProtocolHandler: none
  };
  G.navigator = nav;
  G.clientInformation = nav;
  G.screen = {width: __VW, availWidth: __VW, height: __VH, availHeight: __VH, availLeft: 0, availTop: 0,
    colorDepth: 8, pixelDepth: 8, orientation: {type: 'landscape-primary', angle: 0, addEventListener: none,
      removeEventListener: none}};
  G.innerWidth = G.outerWidth = __VW;
  G.innerHeight = G.outerHeight = __VH;
  G.devicePixelRatio = 1;
  ['scrollX', 'scrollY', 'pageXOffset', 'pageYOffset', 'screenX', 'screenY', 'screenLeft', 'screenTop'].forEach(
    function (k) { G[k] = 0; });
  G.visualViewport = {width: __VW, height: __VH, scale: 1, offsetLeft: 0, offsetTop: 0, addEventListener: none,
    removeEventListener: none};

  // ---- console
  function text(args) {
    return Array.prototype.map.call(args, function (a) {
      if (a !== null && typeof a === 'object') { try { return JSON.stringify(a); } catch (e) { return String(a); } }
      return String(a);
    }).join(' ');
  }
  function logTo(tag, args, stacks) {
    if (typeof __dbg !== 'function') return;
    var t = tag + ': ' + text(args);
    if (stacks) for (var i = 0; i < args.length; i++) if (args[i] && args[i].stack) t += ' | ' + args[i].stack;
    __dbg(t);
  }
  var con = {};
  ['log', 'info', 'debug', 'trace', 'dir', 'dirxml', 'table', 'group', 'groupCollapsed', 'groupEnd', 'time',
    'timeEnd', 'timeLog', 'count', 'countReset', 'clear', 'profile', 'profileEnd'].forEach(function (k) {
    con[k] = function () { logTo('console', arguments, false); };
  });
  con.error = function () { logTo('console.error', arguments, true); };
  con.warn = function () { logTo('console.error', arguments, true); };
  con.assert = function (c) { if (!c) logTo('console', Array.prototype.slice.call(arguments, 1), false); };
  G.console = con;

  // ---- dialogs and small services
  function msgText(m) { return m === undefined ? '' : String(m); }
  G.alert = function (m) { __al.push(msgText(m)); };
  G.confirm = function (m) { __al.push(msgText(m)); return true; };
  G.prompt = function (m, d) { return d === undefined || d === null ? '' : String(d); };
  G.open = function (url) {
    if (url !== undefined && url !== null && String(url) !== '') {
      var a = __abs(String(url));
      __navTo(a === null ? String(url) : a);
    }
    return null;
  };
  function clone(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }
  G.structuredClone = clone;
  G.reportError = function (e) { __err(e); };
  G.postMessage = function (data) {
    var d = clone(data);
    later(function () {
      var ev = __trusted(new G.MessageEvent('message', {data: d, origin: __origin0}));
      ev.source = G;
      __dispatch(G, ev);
    });
  };
  function emptySel() {
    return {rangeCount: 0, isCollapsed: true, toString: function () { return ''; },
      getRangeAt: function () { return null; }, removeAllRanges: none, addRange: none, collapse: none,
      selectAllChildren: none};
  }
  G.getSelection = emptySel;
  ['print', 'stop', 'focus', 'blur', 'close', 'moveTo', 'moveBy', 'resizeTo', 'resizeBy', 'scrollTo', 'scroll',
    'scrollBy'].forEach(function (k) { G[k] = none; });
  function AbortController() {
    var sig = {aborted: false, reason: undefined, onabort: null, addEventListener: none, removeEventListener: none,
      throwIfAborted: none};
    this.signal = sig;
  }
  AbortController.prototype.abort = function (reason) {
    var s = this.signal;
    if (s.aborted) return;
    s.aborted = true;
    s.reason = reason;
    if (typeof s.onabort === 'function') { try { s.onabort(); } catch (e) { __err(e); } }
  };
  G.AbortController = AbortController;
  G.Notification = {permission: 'denied', requestPermission: function () { return Promise.resolve('denied'); }};
  G.EventSource = function EventSource() { this.readyState = 2; this.close = none; };
  G.indexedDB = undefined;
  G.msCrypto = undefined;
  G.SharedWorker = undefined;

  // ---- storage, encoding, randomness and a synchronous request (until their own parts replace them)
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
  G.atob = function (s) { var r = __atob(String(s)); if (r === null) throw new Error('InvalidCharacterError'); return r; };
  G.btoa = function (s) { var r = __btoa(String(s)); if (r === null) throw new Error('InvalidCharacterError'); return r; };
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

function __lsOut() { if (!__lsDirty) return null; __lsDirty = false; return JSON.stringify(__ls); }
function __aceShim() {}
