// The window half of the built-in script: the state the add-on reads back after each request, the virtual
// clock with its timer queue and the live step, the event objects and their dispatch, and the window's own
// members (URL, location, history, navigator, screen, console, dialogs and the small services).
var __msg = [], __al = [], __nav = '', __prev = 0, __sub = 0, __SC = [];
var __mut = 1, __outmut = 0, __W = [];
var __lsDirty = false;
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

// ---- uncaught errors
// A page's uncaught error is logged for the browser as before and reaches the page as a trusted, cancelable
// ErrorEvent on the window, whose onerror is called with (message, filename, lineno, colno, error). An error
// while that event is delivered is only logged.
var __errDepth = 0, __ErrorEv = null;
// Where an error was thrown: the first frame of the page's code (the built-in script's frames passed over; code
// without an address of its own, like a string timer's, is the page's).
function __errPlace(e, file) {
  var st = '', own = file !== undefined && file !== null && String(file) !== '' ? String(file) : String(__URL || '');
  try { st = e !== null && typeof e === 'object' ? String(e.stack || '') : ''; } catch (x) { st = ''; }
  var re = /^\s*at (?:.*? \()?(.+?):(\d+)(?::(\d+))?\)?\s*$/gm, m, anon = null;
  while ((m = re.exec(st))) {
    if (m[1] === '<korvane>') continue;
    if (!/^<.*>$/.test(m[1])) return [m[1], +m[2], +(m[3] || 0)];
    if (!anon) anon = [own, +m[2], +(m[3] || 0)];
  }
  return anon || [own, 0, 0];
}
function __errText(e) {
  try {
    if (e instanceof Error) {
      var n = e.name !== undefined ? String(e.name) : 'Error', m = String(e.message);
      return 'Uncaught ' + (m ? n + ': ' + m : n);
    }
    return 'Uncaught ' + String(e);
  } catch (x) { return 'Uncaught exception'; }
}
// quiet: the add-on has logged the error already (a page script's own).
function __uncaught(e, file, quiet) {
  if (!quiet) __err(e);
  if (__errDepth || !__ErrorEv) return;
  __errDepth++;
  try {
    var at = __errPlace(e, file);
    var ev = new __ErrorEv('error', {message: __errText(e), filename: at[0], lineno: at[1], colno: at[2],
      error: e, cancelable: true});
    __dispatch(globalThis, __trusted(ev));
  } catch (x) {
    __err(x);
  } finally {
    __errDepth--;
  }
}
// The window's onerror takes the event's fields; true cancels the event.
function __onError(h, ev) {
  var r;
  try { r = h.call(globalThis, ev.message, ev.filename, ev.lineno, ev.colno, ev.error); } catch (x) { __err(x); }
  if (r === true) ev.preventDefault();
}

// The name of a frame's window, from its element, told once by the page when the frame's realm is made.
function __frameName(n) { if (__FRAME !== undefined) globalThis.name = String(n); }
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
    __uncaught(x);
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
// The steps of the request bridge, and the hooks the document half installs (layout boxes, scrolling).
function __pump(name, arg) {
  var f = name === 'axPump' ? __axPump : name === 'wsPump' ? __wsPump : __hk[name];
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
  if (__wsN > 0 || __axN > 0 || __xhrQ.length > 0 || __xfNet > 0) return 1;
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
    ['ErrorEvent', {message: '', filename: '', lineno: 0, colno: 0, error: null}],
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
  __ErrorEv = made.ErrorEvent;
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
    if (h && n === globalThis && type === 'error' && ev instanceof __ErrorEv) __onError(h, ev);
    else if (h) __callL(h, n, ev);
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
    __uncaught(x);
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
var __blobText = function (u) {
  var b = __URLmod.blobs.get(String(u));
  if (b === undefined) return null;
  return b && typeof b.text === 'string' ? b.text : null;
};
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
      try { f(__perfNow()); } catch (x) { __uncaught(x); }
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
    __pthen.call(__pres, function () { try { f(); } catch (x) { __uncaught(x); } });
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
  // A frame's own realm has the page above it.
  Object.defineProperty(location, 'ancestorOrigins', {value: __FRAME !== undefined ? [String(__FRAME || 'null')] : [],
    enumerable: true});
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
  G.reportError = function (e) { __uncaught(e); };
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
    if (typeof s.onabort === 'function') { try { s.onabort(); } catch (e) { __uncaught(e); } }
  };
  G.AbortController = AbortController;
  G.Notification = {permission: 'denied', requestPermission: function () { return Promise.resolve('denied'); }};
  G.EventSource = function EventSource() { this.readyState = 2; this.close = none; };
  G.indexedDB = undefined;
  G.msCrypto = undefined;
  G.SharedWorker = undefined;
})(globalThis);

// ---- data services: storage, Base64, text encodings, random values, performance, data types and Intl
// Bytes as text (one character per byte) and back: the form the bridge, Blob and Base64 share.
function __u8str(u) {
  var out = '';
  for (var i = 0; i < u.length; i += 8192) out += String.fromCharCode.apply(null, u.subarray(i, i + 8192));
  return out;
}
function __strU8(s) {
  var u = new Uint8Array(s.length);
  for (var i = 0; i < s.length; i++) u[i] = s.charCodeAt(i) & 255;
  return u;
}
// UTF-8 of a text (lone surrogates as U+FFFD).
function __utf8(s) {
  s = String(s);
  var u = new Uint8Array(s.length * 3), o = 0;
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      var d = i + 1 < s.length ? s.charCodeAt(i + 1) : 0;
      if (c < 0xDC00 && d >= 0xDC00 && d <= 0xDFFF) { c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00); i++; }
      else c = 0xFFFD;
    }
    if (c < 0x80) u[o++] = c;
    else if (c < 0x800) { u[o++] = 0xC0 | c >> 6; u[o++] = 0x80 | c & 63; }
    else if (c < 0x10000) { u[o++] = 0xE0 | c >> 12; u[o++] = 0x80 | c >> 6 & 63; u[o++] = 0x80 | c & 63; }
    else {
      u[o++] = 0xF0 | c >> 18; u[o++] = 0x80 | c >> 12 & 63; u[o++] = 0x80 | c >> 6 & 63; u[o++] = 0x80 | c & 63;
    }
  }
  return u.slice(0, o);
}
// Bytes held as a text of byte values decoded as UTF-8 by the engine's own strict decoder (overlong forms,
// surrogates and cut sequences refused); null when they are not UTF-8.
function __binUtf8(bin) {
  if (!/[\x80-\xff]/.test(bin)) return bin;
  try { return decodeURIComponent(escape(bin)); } catch (e) { return null; }
}
function __unutf8(u) { return __binUtf8(__u8str(u)); }
// Bytes as a text: UTF-8 when they are, else one character per byte.
function __bytesText(u) { var t = __unutf8(u); return t === null ? __u8str(u) : t; }
function __viewU8(d) {
  if (d instanceof ArrayBuffer) return new Uint8Array(d);
  if (d && d.buffer instanceof ArrayBuffer && typeof d.byteLength === 'number')
    return new Uint8Array(d.buffer, d.byteOffset || 0, d.byteLength);
  return null;
}
function __badChar() {
  return __fail ? __fail('Invalid character', 'InvalidCharacterError') : new Error('Invalid character');
}
var __B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
function __btoaJs(s) {
  for (var i = 0; i < s.length; i++) if (s.charCodeAt(i) > 255) throw __badChar();
  var o = '';
  for (i = 0; i + 2 < s.length; i += 3) {
    var v = s.charCodeAt(i) << 16 | s.charCodeAt(i + 1) << 8 | s.charCodeAt(i + 2);
    o += __B64[v >> 18] + __B64[v >> 12 & 63] + __B64[v >> 6 & 63] + __B64[v & 63];
  }
  var r = s.length - i;
  if (r === 1) { v = s.charCodeAt(i) << 16; o += __B64[v >> 18] + __B64[v >> 12 & 63] + '=='; }
  else if (r === 2) {
    v = s.charCodeAt(i) << 16 | s.charCodeAt(i + 1) << 8;
    o += __B64[v >> 18] + __B64[v >> 12 & 63] + __B64[v >> 6 & 63] + '=';
  }
  return o;
}
function __atobJs(s) {
  s = s.replace(/[\t\n\f\r =]/g, '').replace(/-/g, '+').replace(/_/g, '/');
  if (/[^A-Za-z0-9+\/]/.test(s) || s.length % 4 === 1) throw __badChar();
  var o = [], parts = [], acc = 0, bits = 0;
  for (var i = 0; i < s.length; i++) {
    acc = acc << 6 | __B64.indexOf(s[i]);
    bits += 6;
    if (bits >= 8) { bits -= 8; o.push(acc >> bits & 255); }
    if (o.length >= 8192) { parts.push(String.fromCharCode.apply(null, o)); o = []; }
  }
  parts.push(String.fromCharCode.apply(null, o));
  return parts.join('');
}
function __b64enc(s) {
  if (typeof __btoa === 'function') { var r = __btoa(s); if (r !== null) return r; throw __badChar(); }
  return __btoaJs(s);
}
function __b64dec(s) {
  if (typeof __atob === 'function') { var r = __atob(s); if (r !== null) return r; throw __badChar(); }
  return __atobJs(s);
}

// Web Storage: the local store persists through the browser, the session store lives for the page session.
var __lsMap = null, __stRec = new WeakMap();
function __lsStore() {
  if (__lsMap) return __lsMap;
  __lsMap = new Map();
  var o = null;
  try { o = typeof __LS === 'string' && __LS ? JSON.parse(__LS) : null; } catch (e) { o = null; }
  if (o !== null && typeof o === 'object' && !Array.isArray(o))
    for (var k in o) if (Object.prototype.hasOwnProperty.call(o, k)) __lsMap.set(k, String(o[k]));
  return __lsMap;
}
function __lsOut() {
  if (!__lsDirty) return null;
  __lsDirty = false;
  var o = {};
  __lsStore().forEach(function (v, k) { o[k] = v; });
  return JSON.stringify(o);
}

var __blobOf = null;
(function (G) {
  'use strict';
  function none() {}
  function hide(o, k, v) { Object.defineProperty(o, k, {value: v, writable: true, configurable: true}); }
  function methods(o, m) { for (var k in m) hide(o, k, m[k]); }
  function later(f) { __addTimer(f, 0, null, false); }

  // ---- Storage
  function Storage() { throw new TypeError('Illegal constructor'); }
  var SP = Storage.prototype;
  function rec(self) {
    var r = __stRec.get(self);
    if (!r) throw new TypeError('Illegal invocation');
    return r;
  }
  function changed(r) { if (r.local) __lsDirty = true; }
  function data(r) { return r.local ? __lsStore() : r.data; }
  methods(SP, {
    getItem: function (k) { var d = data(rec(this)); k = String(k); return d.has(k) ? d.get(k) : null; },
    setItem: function (k, v) {
      var r = rec(this), d = data(r);
      k = String(k); v = String(v);
      if (d.get(k) === v) return;
      d.set(k, v);
      changed(r);
    },
    removeItem: function (k) { var r = rec(this); if (data(r).delete(String(k))) changed(r); },
    clear: function () { var r = rec(this), d = data(r); if (d.size) { d.clear(); changed(r); } },
    key: function (i) {
      var d = data(rec(this)), n = Math.floor(Number(i)) || 0;
      if (n < 0 || n >= d.size) return null;
      var it = d.keys();
      for (var j = 0; j < n; j++) it.next();
      return it.next().value;
    }
  });
  Object.defineProperty(SP, 'length', {get: function () { return data(rec(this)).size; }, configurable: true});
  hide(SP, Symbol.toStringTag, 'Storage');
  function isMember(k) { return k in SP || k in Object.prototype; }
  function makeStorage(local) {
    var r = {local: local, data: new Map()}, target = Object.create(SP);
    var p = new Proxy(target, {
      get: function (t, k, recv) {
        if (typeof k === 'symbol') return Reflect.get(t, k, recv);
        var d = data(r);
        if (isMember(k) && !d.has(k)) return Reflect.get(t, k, recv);
        return d.has(k) ? d.get(k) : undefined;
      },
      set: function (t, k, v, recv) {
        if (typeof k === 'symbol' || k in SP) return Reflect.set(t, k, v, recv);
        var d = data(r), s = String(v);
        if (d.get(k) !== s) { d.set(k, s); changed(r); }
        return true;
      },
      has: function (t, k) { return typeof k === 'string' && data(r).has(k) || Reflect.has(t, k); },
      deleteProperty: function (t, k) {
        if (typeof k !== 'symbol' && data(r).delete(k)) changed(r);
        return true;
      },
      ownKeys: function () { return Array.from(data(r).keys()); },
      getOwnPropertyDescriptor: function (t, k) {
        var d = data(r);
        if (typeof k === 'symbol' || !d.has(k)) return undefined;
        return {value: d.get(k), writable: true, enumerable: true, configurable: true};
      },
      defineProperty: function (t, k, desc) {
        if (typeof k === 'symbol') return false;
        var d = data(r), s = String(desc.value);
        if (d.get(k) !== s) { d.set(k, s); changed(r); }
        return true;
      }
    });
    __stRec.set(p, r);
    return p;
  }
  G.Storage = Storage;
  G.localStorage = makeStorage(true);
  G.sessionStorage = makeStorage(false);

  // ---- Base64, escape and the text encoders
  G.btoa = function (s) { return __b64enc(String(s)); };
  G.atob = function (s) { return __b64dec(String(s)); };
  function TextEncoder() { if (!(this instanceof TextEncoder)) throw new TypeError("Failed to construct 'TextEncoder'"); }
  Object.defineProperty(TextEncoder.prototype, 'encoding', {get: function () { return 'utf-8'; }, configurable: true});
  methods(TextEncoder.prototype, {
    encode: function (t) { return __utf8(t === undefined ? '' : t); },
    encodeInto: function (t, dest) {
      var s = String(t), u = __utf8(s), n = Math.min(u.length, dest.length);
      // Never a part of a character: back off to a sequence start.
      if (n < u.length) while (n > 0 && (u[n] & 0xC0) === 0x80) n--;
      dest.set(u.subarray(0, n));
      // read counts the text's code units whose bytes went in, as the caller resumes from there.
      var read = s.length;
      if (n < u.length) {
        read = 0;
        for (var b = 0; b < n; read++) {
          var c = s.charCodeAt(read);
          b += c < 0x80 ? 1 : c < 0x800 ? 2 : c >= 0xD800 && c < 0xDC00 ? (read++, 4) : 3;
        }
      }
      return {read: read, written: n};
    }
  });
  var BYTE_LABELS = {'latin1': 1, 'iso-8859-1': 1, 'ascii': 1, 'us-ascii': 1, 'windows-1252': 1};
  function TextDecoder(label) {
    if (!(this instanceof TextDecoder)) throw new TypeError("Failed to construct 'TextDecoder'");
    hide(this, '_e', label === undefined ? 'utf-8' : String(label).trim().toLowerCase());
  }
  Object.defineProperty(TextDecoder.prototype, 'encoding', {get: function () { return this._e; }, configurable: true});
  methods(TextDecoder.prototype, {
    decode: function (d) {
      var u = d === undefined || d === null ? null : __viewU8(d);
      if (!u || !u.length) return '';
      if (BYTE_LABELS[this._e]) return __u8str(u);
      var t = __unutf8(u);
      if (t === null) return __u8str(u);
      return t.charCodeAt(0) === 0xFEFF ? t.slice(1) : t;
    }
  });
  G.TextEncoder = TextEncoder;
  G.TextDecoder = TextDecoder;

  // ---- random values: only from the session's strong source, never from Math.random
  function randomBytes(n) {
    var b = typeof __rand === 'function' ? __rand(n) : null;
    if (!b) throw __fail ? __fail('No source of random values', 'NotSupportedError') : new Error('no random source');
    return new Uint8Array(b);
  }
  var crypto = {
    subtle: {digest: function () { return Promise.reject(__fail('Not supported', 'NotSupportedError')); }}
  };
  methods(crypto, {
    getRandomValues: function (a) {
      if (!a || typeof a.length !== 'number') throw new TypeError('getRandomValues');
      var u = __viewU8(a);
      if (!u) throw new TypeError('getRandomValues');
      for (var at = 0; at < u.length; at += 65536) u.set(randomBytes(Math.min(65536, u.length - at)), at);
      return a;
    },
    randomUUID: function () {
      var b = randomBytes(16), h = '';
      b[6] = b[6] & 15 | 64;
      b[8] = b[8] & 63 | 128;
      for (var i = 0; i < 16; i++) {
        h += (b[i] < 16 ? '0' : '') + b[i].toString(16);
        if (i === 3 || i === 5 || i === 7 || i === 9) h += '-';
      }
      return h;
    }
  });
  G.crypto = crypto;

  // ---- performance
  var perf = G.performance, t0 = perf.timeOrigin, timing = {};
  ['navigationStart', 'fetchStart', 'domainLookupStart', 'domainLookupEnd', 'connectStart', 'connectEnd',
    'requestStart', 'responseStart', 'responseEnd', 'domLoading', 'domInteractive', 'domContentLoadedEventStart',
    'domContentLoadedEventEnd', 'domComplete', 'loadEventStart', 'loadEventEnd'].forEach(function (k) {
    timing[k] = t0;
  });
  perf.timing = timing;
  perf.navigation = {type: 0, redirectCount: 0};
  perf.memory = {jsHeapSizeLimit: 4000000, totalJSHeapSize: 2000000, usedJSHeapSize: 1000000};
  ['mark', 'measure', 'clearMarks', 'clearMeasures'].forEach(function (k) { perf[k] = none; });
  ['getEntries', 'getEntriesByType', 'getEntriesByName'].forEach(function (k) { perf[k] = function () { return []; }; });
  function PerformanceObserver() {}
  methods(PerformanceObserver.prototype, {observe: none, disconnect: none, takeRecords: function () { return []; }});
  PerformanceObserver.supportedEntryTypes = [];
  G.PerformanceObserver = PerformanceObserver;

  // ---- Blob, File, FileReader and the small data types
  // A binary blob holds bytes only (its text parts as UTF-8), so its bytes come back exactly.
  function Blob(parts, options) {
    if (!(this instanceof Blob)) throw new TypeError("Failed to construct 'Blob'");
    var s = '', bin = false;
    function bytes(t) { return __u8str(__utf8(t)); }
    (parts ? Array.from(parts) : []).forEach(function (p) {
      var u = p instanceof Blob ? null : __viewU8(p);
      if (p instanceof Blob) {
        if (p._bin && !bin) { s = bytes(s); bin = true; }
        s += bin && !p._bin ? bytes(p._s) : p._s;
      } else if (u) {
        if (!bin) { s = bytes(s); bin = true; }
        s += __u8str(u);
      } else {
        s += bin ? bytes(String(p)) : String(p);
      }
    });
    hide(this, '_s', s);
    hide(this, '_bin', bin);
    this.size = s.length;
    this.type = options && options.type !== undefined ? String(options.type) : '';
  }
  function blobText(b) { return b._bin ? __bytesText(__strU8(b._s)) : b._s; }
  function blobBytes(b) { return b._bin ? __strU8(b._s) : __utf8(b._s); }
  methods(Blob.prototype, {
    text: function () { return Promise.resolve(blobText(this)); },
    arrayBuffer: function () { return Promise.resolve(blobBytes(this).buffer); },
    slice: function (start, end, type) {
      var b = Object.create(Blob.prototype), s = this._s.slice(start, end);
      hide(b, '_s', s);
      hide(b, '_bin', this._bin);
      b.size = s.length;
      b.type = type === undefined ? '' : String(type);
      return b;
    },
    stream: function () {
      var u = blobBytes(this);
      return G.ReadableStream ? new G.ReadableStream({start: function (c) { c.enqueue(u); c.close(); }}) : null;
    }
  });
  hide(Blob.prototype, Symbol.toStringTag, 'Blob');
  function File(parts, name, options) {
    if (!(this instanceof File)) throw new TypeError("Failed to construct 'File'");
    Blob.call(this, parts, options);
    this.name = String(name);
    this.lastModified = options && options.lastModified !== undefined ? Number(options.lastModified) : Date.now();
  }
  File.prototype = Object.create(Blob.prototype);
  hide(File.prototype, 'constructor', File);
  hide(File.prototype, Symbol.toStringTag, 'File');
  function FileReader() {
    this.readyState = 0;
    this.result = null;
    this.error = null;
    this.onload = this.onloadend = this.onerror = this.onloadstart = this.onprogress = this.onabort = null;
  }
  FileReader.EMPTY = 0; FileReader.LOADING = 1; FileReader.DONE = 2;
  function readDone(fr, result) {
    fr.result = result;
    fr.readyState = 2;
    later(function () {
      ['onload', 'onloadend'].forEach(function (k) {
        if (typeof fr[k] === 'function') { try { fr[k].call(fr, {type: k.slice(2), target: fr}); } catch (e) { __uncaught(e); } }
      });
    });
  }
  methods(FileReader.prototype, {
    readAsText: function (b) { readDone(this, b instanceof Blob ? blobText(b) : String(b)); },
    readAsDataURL: function (b) {
      var bytes = b instanceof Blob ? (b._bin ? b._s : __u8str(__utf8(b._s))) : __u8str(__utf8(String(b)));
      readDone(this, 'data:' + ((b && b.type) || 'application/octet-stream') + ';base64,' + __b64enc(bytes));
    },
    readAsArrayBuffer: function (b) { readDone(this, (b instanceof Blob ? blobBytes(b) : __utf8(String(b))).buffer); },
    readAsBinaryString: function (b) {
      readDone(this, b instanceof Blob ? (b._bin ? b._s : __u8str(__utf8(b._s))) : String(b));
    },
    addEventListener: function (type, f) { this['on' + type] = f; },
    removeEventListener: none,
    abort: none
  });
  function FileList() { this.length = 0; }
  methods(FileList.prototype, {item: function (i) { return this[i] || null; }});
  function DataTransfer() {
    this.files = new FileList();
    this.items = [];
    this.types = [];
    this.dropEffect = 'none';
    this.effectAllowed = 'all';
    hide(this, '_d', {});
  }
  methods(DataTransfer.prototype, {
    setData: function (t, v) {
      t = String(t);
      if (this.types.indexOf(t) < 0) this.types.push(t);
      this._d[t] = String(v);
    },
    getData: function (t) { var v = this._d[String(t)]; return v === undefined ? '' : v; },
    clearData: function (t) {
      if (t === undefined) { this._d = {}; this.types.length = 0; return; }
      delete this._d[String(t)];
      var i = this.types.indexOf(String(t));
      if (i >= 0) this.types.splice(i, 1);
    },
    setDragImage: none
  });
  function ImageData(a, b, c) {
    if (!(this instanceof ImageData)) throw new TypeError("Failed to construct 'ImageData'");
    if (typeof a === 'number') {
      this.width = a >>> 0;
      this.height = b >>> 0;
      this.data = new Uint8ClampedArray(this.width * this.height * 4);
    } else {
      this.data = a;
      this.width = b >>> 0;
      this.height = c !== undefined ? c >>> 0 : (this.width ? Math.floor(a.length / 4 / this.width) : 0);
    }
    this.colorSpace = 'srgb';
  }
  G.Blob = Blob;
  G.File = File;
  G.FileReader = FileReader;
  G.FileList = FileList;
  G.DataTransfer = DataTransfer;
  G.ImageData = ImageData;
  __blobOf = function (u) { var b = __URLmod.blobs.get(String(u)); return b instanceof Blob ? b : null; };
  __blobText = function (u) {
    var b = __URLmod.blobs.get(String(u));
    if (b === undefined) return null;
    if (b instanceof Blob) return blobText(b);
    return b && typeof b.text === 'string' ? b.text : null;
  };
})(globalThis);

// ---- the network bridge: XMLHttpRequest, fetch and the image-size probe
var __AX = new Map(), __netSeen = 0;
// One bridge call: [status, content type, body text, body-is-bytes] or null (no network, or it failed).
function __netGet(method, url, body, headers, binary) {
  if (typeof __net !== 'function') return null;
  try { return __net(method, url, body || '', headers || '', binary ? 1 : 0) || null; } catch (e) { return null; }
}
// Header names a page may not set: the browser's own framing, identity and credentials.
function __forbiddenHeader(n) {
  n = String(n).toLowerCase();
  return /^(cookie|cookie2|host|origin|referer|connection|content-length|transfer-encoding|upgrade|keep-alive|te|trailer)$/.test(n) ||
    /^(proxy-|sec-)/.test(n);
}
// Another origin's requests go through the browser's checked path (CORS with the page's fixed origin).
function __crossOrigin(url) {
  var r = __URLmod.parse(String(url));
  return !!r && __URLmod.origin(r) !== __origin0;
}
// The request body as [body text, byte flag, default content type].
function __reqBody(b) {
  if (b === null || b === undefined) return ['', 0, null];
  if (typeof b === 'string') return [b, 0, 'text/plain;charset=UTF-8'];
  if (typeof FormData === 'function' && b instanceof FormData) {
    var bd = '----KorvaneFormBoundary';
    for (var i = 0; i < 16; i++) bd += Math.floor(Math.random() * 36).toString(36);
    var out = '';
    b._p.forEach(function (x) {
      out += '--' + bd + '\r\nContent-Disposition: form-data; name="' + String(x[0]).replace(/"/g, '%22') +
        '"\r\n\r\n' + __u8str(__utf8(String(x[1]))) + '\r\n';
    });
    return [out + '--' + bd + '--\r\n', 1, 'multipart/form-data; boundary=' + bd];
  }
  if (b instanceof URLSearchParams) return [b.toString(), 0, 'application/x-www-form-urlencoded;charset=UTF-8'];
  if (b instanceof Blob) return [b._s, b._bin ? 1 : 0, b.type || null];
  var u = __viewU8(b);
  if (u) return [__u8str(u), 1, null];
  return [String(b), 0, 'text/plain;charset=UTF-8'];
}
// Starts a request in the browser's background; its id, or null when the browser refused it.
function __axStart(method, url, body, headerLines, creds) {
  var h = method + '\n' + headerLines.join('\n');
  if (creds) h += (headerLines.length ? '\n' : '') + 'Sec-Kv-Credentials: include';
  var r = __netGet('AX-START', url, body[0], h, body[1]);
  if (!r) return null;
  var id = String(r[2]).trim();
  return id && id.charAt(0) !== '-' ? id : null;
}
// Hands every result line the browser has to its request.
function __axPump() {
  if (!__AX.size) return;
  var r = __netGet('AX-POLL', '', '', '', 0);
  if (!r) return;
  String(r[2]).split('\n').forEach(function (line) {
    var f = line.trim().split(' ');
    var q = __AX.get(f[0]);
    if (!q || f.length < 2) return;
    __netSeen++;
    if (f[1] === 'P') { if (q._progress) q._progress(+f[2] || 0, +f[3] || 0, +f[4] || 0); return; }
    __AX.delete(f[0]);
    __axN = __AX.size;
    var st = +f[1] || 0;
    if (!st) { q._result(null); return; }
    var ct = '', bin = '';
    try { ct = __b64dec(f[2] || ''); bin = __b64dec(f[3] || ''); } catch (e) { /* kept empty */ }
    var t = __binUtf8(ct);
    q._result({status: st, type: (t === null ? ct : t).trim(), bin: bin, total: f[4] !== undefined ? +f[4] : undefined});
  });
}
function __axRegister(id, q) { __AX.set(id, q); __axN = __AX.size; }
function __axDrop(id) {
  if (__AX.delete(id)) { __axN = __AX.size; __netGet('AX-ABORT', id, '', '', 0); }
}

(function (G) {
  'use strict';
  function hide(o, k, v) { Object.defineProperty(o, k, {value: v, writable: true, configurable: true}); }
  function methods(o, m) { for (var k in m) hide(o, k, m[k]); }
  function later(f, ms) { __addTimer(f, ms || 0, null, false); }

  // ---- Headers
  function Headers(init) {
    if (!(this instanceof Headers)) throw new TypeError("Failed to construct 'Headers'");
    hide(this, '_m', new Map());
    if (init === undefined || init === null) return;
    var self = this;
    if (init instanceof Headers) init._m.forEach(function (v, k) { self._m.set(k, v); });
    else if (typeof init[Symbol.iterator] === 'function') Array.from(init).forEach(function (p) { self.append(p[0], p[1]); });
    else for (var k in init) if (Object.prototype.hasOwnProperty.call(init, k)) this.append(k, init[k]);
  }
  methods(Headers.prototype, {
    get: function (n) { var v = this._m.get(String(n).toLowerCase()); return v === undefined ? null : v; },
    set: function (n, v) { this._m.set(String(n).toLowerCase(), String(v)); },
    append: function (n, v) {
      var k = String(n).toLowerCase(), o = this._m.get(k);
      this._m.set(k, o === undefined ? String(v) : o + ', ' + v);
    },
    has: function (n) { return this._m.has(String(n).toLowerCase()); },
    'delete': function (n) { this._m.delete(String(n).toLowerCase()); },
    forEach: function (cb, thisArg) { var self = this; this._m.forEach(function (v, k) { cb.call(thisArg, v, k, self); }); },
    entries: function () { return Array.from(this._m.entries())[Symbol.iterator](); },
    keys: function () { return Array.from(this._m.keys())[Symbol.iterator](); },
    values: function () { return Array.from(this._m.values())[Symbol.iterator](); }
  });
  hide(Headers.prototype, Symbol.iterator, Headers.prototype.entries);
  // The header lines a page's request carries, the forbidden ones dropped.
  function lines(pairs) {
    var out = [];
    pairs.forEach(function (p) {
      if (__forbiddenHeader(p[0]) || /[\r\n]/.test(p[0] + p[1])) return;
      out.push(p[0] + ': ' + p[1]);
    });
    return out;
  }

  // ---- Response and Request
  function bodyMixin(P) {
    methods(P, {
      text: function () { this.bodyUsed = true; return Promise.resolve(this._t); },
      json: function () {
        this.bodyUsed = true;
        var t = this._t;
        return new Promise(function (ok) { ok(JSON.parse(t)); });
      },
      arrayBuffer: function () { this.bodyUsed = true; return Promise.resolve((this._raw || __utf8(this._t)).slice().buffer); },
      blob: function () {
        this.bodyUsed = true;
        var h = this.headers, t = h && h.get('content-type');
        return Promise.resolve(new Blob([this._raw || this._t], {type: t || ''}));
      }
    });
    // A body given as a stream is read to its end before any of the readers above.
    ['text', 'json', 'arrayBuffer', 'blob'].forEach(function (k) {
      var f = P[k];
      methods(P, {[k]: function () {
        var self = this;
        if (self._bs && (self._bs.locked || self._bs._rs.disturbed))
          return Promise.reject(new TypeError('The body is already in use'));
        if (!self._pend) return f.call(self);
        self._pend = false;
        self.bodyUsed = true;
        return __readAll(self._bs).then(function (parts) {
          var n = 0, i, u;
          for (i = 0; i < parts.length; i++) {
            if (!__viewU8(parts[i])) throw new TypeError('A body chunk is not a Uint8Array');
            n += __viewU8(parts[i]).length;
          }
          var all = new Uint8Array(n);
          for (i = 0, n = 0; i < parts.length; i++) { u = __viewU8(parts[i]); all.set(u, n); n += u.length; }
          self._raw = all;
          self._t = __bytesText(all);
          return f.call(self);
        });
      }});
    });
  }
  function Response(body, init) {
    if (!(this instanceof Response)) throw new TypeError("Failed to construct 'Response'");
    init = init || {};
    var b = body === undefined || body === null ? '' : body, raw = null, t;
    if (b && b._rs && typeof ReadableStream === 'function' && b instanceof ReadableStream) {
      if (b.locked || b._rs.disturbed) throw new TypeError("Failed to construct 'Response': the body stream is in use");
      hide(this, '_bs', b);
      hide(this, '_pend', true);
      t = '';
    } else if (b instanceof Blob) { t = b._bin ? __bytesText(__strU8(b._s)) : b._s; if (b._bin) raw = __strU8(b._s); }
    else if (__viewU8(b)) { raw = __viewU8(b).slice(); t = __bytesText(raw); }
    else t = String(b);
    hide(this, '_t', t);
    hide(this, '_raw', raw);
    this.status = init.status !== undefined ? +init.status : 200;
    this.ok = this.status >= 200 && this.status <= 299;
    this.statusText = init.statusText !== undefined ? String(init.statusText) : '';
    this.headers = new Headers(init.headers);
    this.url = '';
    this.redirected = false;
    this.type = 'basic';
    this.bodyUsed = false;
  }
  bodyMixin(Response.prototype);
  methods(Response.prototype, {
    clone: function () {
      if (this._pend) {
        var two = this._bs.tee(), c = new Response(two[1], {status: this.status, statusText: this.statusText,
          headers: this.headers});
        this._bs = two[0];
        c.url = this.url;
        return c;
      }
      var r = new Response(this._raw || this._t, {status: this.status, statusText: this.statusText, headers: this.headers});
      r.url = this.url;
      return r;
    }
  });
  // The body as one stream for the response's life; reading from it uses the body up.
  Object.defineProperty(Response.prototype, 'body', {get: function () {
    if (this._bs) return this._bs;
    if (this._t === '' && this.status === 204) return null;
    var u = this._raw || __utf8(this._t), bs = __streamOf(u), used = !!this.bodyUsed;
    hide(this, '_bs', bs);
    Object.defineProperty(this, 'bodyUsed', {get: function () { return used || bs._rs.disturbed; },
      set: function (v) { used = !!v; }, enumerable: true, configurable: true});
    return bs;
  }, configurable: true});
  Response.error = function () { var r = new Response('', {status: 0}); r.type = 'error'; return r; };
  Response.json = function (v, init) {
    var i = Object.assign({}, init || {});
    var r = new Response(JSON.stringify(v), i);
    if (!r.headers.has('content-type')) r.headers.set('content-type', 'application/json');
    return r;
  };
  Response.redirect = function (u, st) {
    var r = new Response('', {status: st || 302});
    r.headers.set('location', String(u));
    return r;
  };
  function Request(input, init) {
    if (!(this instanceof Request)) throw new TypeError("Failed to construct 'Request'");
    init = init || {};
    var base = input instanceof Request ? input : null;
    var u = base ? base.url : __abs(String(input));
    if (u === null) throw new TypeError("Failed to construct 'Request': Invalid URL");
    this.url = u;
    this.method = String(init.method !== undefined ? init.method : base ? base.method : 'GET').toUpperCase();
    this.headers = new Headers(init.headers !== undefined ? init.headers : base ? base.headers : undefined);
    hide(this, '_b', init.body !== undefined ? init.body : base ? base._b : null);
    this.credentials = init.credentials || (base ? base.credentials : 'same-origin');
    this.mode = init.mode || (base ? base.mode : 'cors');
    this.cache = init.cache || 'default';
    this.redirect = init.redirect || 'follow';
    this.signal = init.signal || (base ? base.signal : null);
    this.referrer = 'about:client';
    this.bodyUsed = false;
  }
  Object.defineProperty(Request.prototype, '_t', {get: function () {
    var b = this._b;
    return b === null || b === undefined ? '' : typeof b === 'string' ? b : __reqBody(b)[0];
  }, configurable: true});
  Object.defineProperty(Request.prototype, '_raw', {get: function () { return null; }, configurable: true});
  bodyMixin(Request.prototype);
  methods(Request.prototype, {clone: function () { return new Request(this); }});

  // ---- fetch
  function failed(msg) { return new TypeError(msg || 'Failed to fetch'); }
  function responseOf(st, type, text, raw, url) {
    var r = new Response(raw || text, {status: st});
    if (!raw) r._t = text;
    r.url = url;
    r.headers.set('content-type', type || 'text/plain');
    return r;
  }
  function dataUrl(u) {
    var c = u.indexOf(',');
    if (c < 0) return null;
    var meta = u.slice(5, c), d = u.slice(c + 1), b64 = /;base64$/i.test(meta);
    var bytes = b64 ? __b64dec(d.replace(/[^A-Za-z0-9+\/=_-]/g, '')) : (function () {
      try { return __u8str(__utf8(decodeURIComponent(d))); } catch (e) { return unescape(d); }
    })();
    return [meta.replace(/;base64$/i, '') || 'text/plain;charset=US-ASCII', __strU8(bytes)];
  }
  function fetch(input, init) {
    return new Promise(function (resolve, reject) {
      init = init || {};
      var src = input !== null && typeof input === 'object' && 'url' in input ? input : null;
      var url = src ? String(src.url) : String(input);
      var method = init.method !== undefined ? init.method : src && src.method ? src.method : 'GET';
      var hdrs = new Headers(init.headers !== undefined ? init.headers : src ? src.headers : undefined);
      var body = init.body !== undefined ? init.body : src ? src._b : null;
      var signal = init.signal || (src && src.signal);
      var creds = init.credentials || (src && src.credentials) || 'same-origin';
      if (/^(blob|data):/i.test(url)) {
        var blob = /^blob:/i.test(url) && __blobOf ? __blobOf(url) : null, d = null;
        try { d = /^data:/i.test(url) ? dataUrl(url) : null; } catch (e) { d = null; }
        if (blob) { resolve(responseOf(200, blob.type, blob._bin ? null : blob._s, blob._bin ? __strU8(blob._s) : null, url)); return; }
        if (d) { resolve(responseOf(200, d[0], null, d[1], url)); return; }
        reject(failed());
        return;
      }
      var abs = __abs(url);
      if (abs === null || !/^https?:/i.test(abs)) { reject(failed()); return; }
      if (signal && signal.aborted) { reject(__fail('The operation was aborted.', 'AbortError')); return; }
      function go(b) {
        later(function () {
          var rb = __reqBody(b), pairs = [];
          hdrs.forEach(function (v, k) { pairs.push([k, v]); });
          if (rb[2] && !hdrs.has('content-type')) pairs.push(['content-type', rb[2]]);
          var m = String(method).toUpperCase(), hl = lines(pairs);
          if (__crossOrigin(abs)) {
            var id = __axStart(m, abs, rb, hl, creds === 'include');
            if (id === null) { reject(failed('NetworkError when attempting to fetch resource.')); return; }
            __axRegister(id, {_result: function (res) {
              if (!res) { reject(failed('NetworkError when attempting to fetch resource.')); return; }
              var t = __binUtf8(res.bin);
              resolve(responseOf(res.status, res.type, t === null ? res.bin : t, t === null ? __strU8(res.bin) : null, abs));
            }});
            return;
          }
          var r = __netGet(m, abs, rb[0], hl.map(function (l) { return l + '\n'; }).join(''), rb[1]);
          if (!r) { reject(failed('NetworkError when attempting to fetch resource.')); return; }
          resolve(responseOf(r[0], r[1], String(r[2]), r[3] ? __strU8(String(r[2])) : null, abs));
        }, 1);
      }
      if (body && typeof body.getReader === 'function') {
        var rd = body.getReader(), chunks = [];
        var step = function () {
          rd.read().then(function (x) {
            if (x.done) { go(new Blob(chunks)); return; }
            chunks.push(x.value);
            step();
          }, reject);
        };
        step();
        return;
      }
      go(body);
    });
  }

  // ---- XMLHttpRequest
  var XS = {UNSENT: 0, OPENED: 1, HEADERS_RECEIVED: 2, LOADING: 3, DONE: 4};
  var XEV = ['readystatechange', 'loadstart', 'progress', 'load', 'loadend', 'error', 'abort', 'timeout'];
  function Target() {}
  methods(Target.prototype, {
    addEventListener: function (t, f) {
      if (!f) return;
      var l = this._l[t] || (this._l[t] = []);
      if (l.indexOf(f) < 0) l.push(f);
    },
    removeEventListener: function (t, f) {
      var l = this._l[t], i = l ? l.indexOf(f) : -1;
      if (i >= 0) l.splice(i, 1);
    },
    dispatchEvent: function (ev) { fire(this, ev.type, ev); return true; }
  });
  function fire(t, type, ev) {
    ev = ev || {type: type};
    ev.target = ev.currentTarget = t;
    var h = t['on' + type];
    if (typeof h === 'function') { try { h.call(t, ev); } catch (e) { __uncaught(e); } }
    var l = t._l[type];
    if (l) l.slice().forEach(function (f) {
      try { if (typeof f === 'function') f.call(t, ev); else if (f && f.handleEvent) f.handleEvent(ev); } catch (e) { __uncaught(e); }
    });
  }
  function pev(x, type, loaded, total) {
    var n = x.responseText ? x.responseText.length : 0;
    loaded = loaded === undefined ? n : loaded;
    total = total === undefined ? n : total;
    fire(x, type, {type: type, loaded: loaded, total: total, lengthComputable: total > 0});
  }
  function state(x, s) { x.readyState = s; fire(x, 'readystatechange'); }
  function XMLHttpRequestUpload() { hide(this, '_l', {}); }
  XMLHttpRequestUpload.prototype = Object.create(Target.prototype);
  function XMLHttpRequest() {
    if (!(this instanceof XMLHttpRequest)) throw new TypeError("Failed to construct 'XMLHttpRequest'");
    this.readyState = 0;
    this.status = 0;
    this.statusText = '';
    this.responseText = '';
    this.response = '';
    this.responseType = '';
    this.responseURL = '';
    this.responseXML = null;
    this.timeout = 0;
    this.withCredentials = false;
    this.upload = new XMLHttpRequestUpload();
    hide(this, '_l', {});
    hide(this, '_h', []);
    hide(this, '_rh', '');
    hide(this, '_ax', null);
    hide(this, '_ab', false);
    hide(this, '_gen', 0);
  }
  XMLHttpRequest.prototype = Object.create(Target.prototype);
  hide(XMLHttpRequest.prototype, 'constructor', XMLHttpRequest);
  for (var k in XS) { XMLHttpRequest[k] = XS[k]; XMLHttpRequest.prototype[k] = XS[k]; }
  XEV.forEach(function (t) { XMLHttpRequest.prototype['on' + t] = null; });
  ['loadstart', 'progress', 'load', 'loadend', 'error', 'abort', 'timeout'].forEach(function (t) {
    XMLHttpRequestUpload.prototype['on' + t] = null;
  });
  function wantsProgress(x) {
    return !!(x.onprogress || (x._l.progress && x._l.progress.length) || x.upload.onprogress ||
      (x.upload._l.progress && x.upload._l.progress.length));
  }
  function bytesOf(res) {
    return res.bin !== undefined ? __strU8(res.bin) : res.raw ? res.raw.slice() : __utf8(res.text);
  }
  // The response as the page reads it; bin (or raw) holds the bytes as they came.
  function complete(x, res, viaPoll) {
    if (!res) { state(x, 4); pev(x, 'error', 0, 0); pev(x, 'loadend', 0, 0); return; }
    var text = res.text, type = res.type || 'text/plain';
    x.status = res.status;
    x.statusText = res.status === 200 ? 'OK' : '';
    x._rh = 'content-type: ' + type + '\r\n';
    x.responseURL = x._u;
    x.responseText = text;
    x.responseXML = null;
    if (!viaPoll && __parseXML && ((/xml/i.test(type) && !/html/i.test(type)) || /^\s*<\?xml/.test(text.slice(0, 256)))) {
      try { x.responseXML = __parseXML(text); } catch (e) { __err(e); x.responseXML = null; }
    }
    var rt = x.responseType;
    if (rt === 'json') { try { x.response = JSON.parse(text); } catch (e) { x.response = null; } }
    else if (rt === 'arraybuffer') x.response = bytesOf(res).buffer;
    else if (rt === 'blob') x.response = new Blob([bytesOf(res)], {type: type});
    else if (rt === 'document' && !viaPoll) {
      try { x.response = new G.DOMParser().parseFromString(text, 'text/html'); } catch (e) { x.response = null; }
    } else x.response = text;
    var n = res.total !== undefined && !isNaN(res.total) ? res.total : text.length;
    state(x, 2);
    state(x, 3);
    pev(x, 'progress', n, n);
    state(x, 4);
    pev(x, 'load', n, n);
    pev(x, 'loadend', n, n);
  }
  // The body's bytes are made only for the response types that hand them out.
  function fromBytes(res) {
    if (!res) return null;
    var t = __binUtf8(res.bin), bin = res.bin;
    return {status: res.status, type: res.type, text: t === null ? bin : t, bin: bin, total: res.total};
  }
  methods(XMLHttpRequest.prototype, {
    open: function (m, u, async) {
      this._m = String(m).toUpperCase();
      var a = __abs(String(u));
      this._u = a === null ? String(u) : a;
      this._async = async !== false;
      this._h = [];
      this._rh = '';
      this._ab = false;
      this._gen++;
      this.status = 0;
      this.responseText = '';
      this.response = '';
      this.responseXML = null;
      state(this, 1);
    },
    setRequestHeader: function (n, v) { this._h.push([String(n), String(v)]); },
    overrideMimeType: function () {},
    getResponseHeader: function (n) {
      var k = String(n).toLowerCase() + ':', ls = this._rh.split('\r\n');
      for (var i = 0; i < ls.length; i++) if (ls[i].toLowerCase().indexOf(k) === 0) return ls[i].slice(k.length).trim();
      return null;
    },
    getAllResponseHeaders: function () { return this._rh; },
    abort: function () {
      var x = this;
      if (x.readyState >= 1 && x.readyState <= 3) {
        x._ab = true;
        if (x._ax) { __axDrop(x._ax); x._ax = null; }
        x.status = 0;
        state(x, 4);
        pev(x, 'abort', 0, 0);
        pev(x, 'loadend', 0, 0);
      }
      x._ab = true;
      x.readyState = 0;
    },
    send: function (body) {
      var x = this, gen = x._gen, rb = __reqBody(x._m === 'GET' || x._m === 'HEAD' ? null : body);
      var pairs = x._h.slice();
      if (rb[2] && !pairs.some(function (p) { return /^content-type$/i.test(p[0]); })) pairs.push(['Content-Type', rb[2]]);
      var hl = lines(pairs), cross = __crossOrigin(x._u);
      var bg = x._async && (__wsTried || __liveN > 0 || wantsProgress(x));
      if (bg || cross) {
        var id = __axStart(x._m, x._u, rb, hl, x.withCredentials);
        if (id !== null) {
          x._ax = id;
          __axRegister(id, {
            _progress: function (st, loaded, total) {
              if (x._ab || gen !== x._gen) return;
              if (x.readyState < 2) { x.status = st; x.statusText = st === 200 ? 'OK' : ''; state(x, 2); }
              state(x, 3);
              pev(x, 'progress', loaded, total);
            },
            _result: function (res) {
              if (x._ab || gen !== x._gen) return;
              x._ax = null;
              complete(x, fromBytes(res), x._async);
            }
          });
          if (x._async) {
            x.readyState = 1;
            pev(x, 'loadstart', 0, 0);
            if (rb[0].length) {
              later(function () {
                var n = rb[0].length, u = x.upload;
                [['loadstart', 0], ['progress', n], ['load', n], ['loadend', n]].forEach(function (e) {
                  fire(u, e[0], {type: e[0], loaded: e[1], total: n, lengthComputable: true});
                });
              });
            }
            if (x.timeout > 0) {
              later(function () {
                if (x._ax !== id || x._ab || gen !== x._gen) return;
                __axDrop(id);
                x._ax = null;
                x._ab = true;
                x.status = 0;
                state(x, 4);
                pev(x, 'timeout', 0, 0);
                pev(x, 'loadend', 0, 0);
              }, x.timeout);
            }
            if (!__wsTried) {
              var w = __netGet('AX-WAIT', id, '', '', 0);
              if (w && String(w[2]).trim() === '1') later(__axPump);
            }
            return;
          }
          // Synchronous: wait for the browser's answer within the request's own limit, then take it.
          var waits = Math.ceil((x.timeout > 0 ? x.timeout : 60000) / 300);
          for (var i = 0; i < waits && x._ax === id; i++) {
            var r = __netGet('AX-WAIT', id, '', '', 0);
            if (!r) break;
            if (String(r[2]).trim() === '1') __axPump();
          }
          if (x._ax === id) {
            __axDrop(id);
            x._ax = null;
            complete(x, null, false);
          }
          return;
        }
        if (cross) {
          // Another origin's request never goes the unchecked way.
          if (x._async) later(function () { if (!x._ab && gen === x._gen) complete(x, null, false); }, 1);
          else complete(x, null, false);
          return;
        }
      }
      function run() {
        if (x._ab || gen !== x._gen) return;
        var r = __netGet(x._m, x._u, rb[0], hl.join('\n'), rb[1]);
        complete(x, r ? {status: r[0], type: r[1], text: String(r[2]), raw: r[3] ? __strU8(String(r[2])) : null} : null,
          false);
      }
      if (x._async) {
        var token = {};
        __xhrQ.push(token);
        later(function () {
          var i = __xhrQ.indexOf(token);
          if (i >= 0) __xhrQ.splice(i, 1);
          run();
        }, 1);
      } else {
        run();
      }
    }
  });
  G.Headers = Headers;
  G.Request = Request;
  G.Response = Response;
  G.fetch = fetch;
  G.XMLHttpRequest = XMLHttpRequest;
  G.XMLHttpRequestUpload = XMLHttpRequestUpload;
  G.XMLHttpRequestEventTarget = Target;

  // ---- Cache Storage: in memory for the session
  function keyOf(req) {
    if (req instanceof Request) return req.url;
    var a = __abs(String(req));
    return a === null ? String(req && req.url !== undefined ? req.url : req) : a;
  }
  function Cache() { hide(this, '_m', new Map()); }
  methods(Cache.prototype, {
    match: function (req) { var e = this._m.get(keyOf(req)); return Promise.resolve(e ? e[1].clone() : undefined); },
    matchAll: function (req) {
      var all = Array.from(this._m.entries());
      if (req !== undefined) { var k = keyOf(req); all = all.filter(function (e) { return e[0] === k; }); }
      return Promise.resolve(all.map(function (e) { return e[1][1].clone(); }));
    },
    put: function (req, res) {
      this._m.set(keyOf(req), [req instanceof Request ? req : new Request(keyOf(req)), res.clone()]);
      return Promise.resolve();
    },
    add: function (req) {
      var self = this;
      return fetch(req).then(function (r) { return self.put(req, r); });
    },
    addAll: function (list) { var self = this; return Promise.all(Array.from(list).map(function (r) { return self.add(r); })).then(function () {}); },
    'delete': function (req) { return Promise.resolve(this._m.delete(keyOf(req))); },
    keys: function () { return Promise.resolve(Array.from(this._m.values()).map(function (e) { return e[0]; })); }
  });
  var named = new Map();
  function CacheStorage() { throw new TypeError('Illegal constructor'); }
  var caches = Object.create(CacheStorage.prototype);
  methods(caches, {
    open: function (n) {
      n = String(n);
      if (!named.has(n)) named.set(n, new Cache());
      return Promise.resolve(named.get(n));
    },
    has: function (n) { return Promise.resolve(named.has(String(n))); },
    'delete': function (n) { return Promise.resolve(named.delete(String(n))); },
    keys: function () { return Promise.resolve(Array.from(named.keys())); },
    match: function (req) {
      var list = Array.from(named.values());
      return (function next(i) {
        if (i >= list.length) return Promise.resolve(undefined);
        return list[i].match(req).then(function (r) { return r !== undefined ? r : next(i + 1); });
      })(0);
    }
  });
  G.caches = caches;
  G.CacheStorage = CacheStorage;
  G.Cache = Cache;
})(globalThis);

// ---- WebSocket: the connections live in the browser; the script holds a proxy per socket
var __WS = new Map();
function __wsClose(ws, code, reason) {
  if (ws._closed) return;
  ws._closed = true;
  ws.readyState = 3;
  if (ws._id !== null && __WS.delete(ws._id)) __wsN = __WS.size;
  __wsFire(ws, new CloseEvent('close', {code: code, reason: reason, wasClean: code === 1000}));
}
function __wsOpen(ws) {
  if (ws.readyState !== 0) return;
  ws.readyState = 1;
  __wsFire(ws, new Event('open'));
}
function __wsFire(ws, ev) {
  __setF(ev, 'target', ws);
  __setF(ev, 'currentTarget', ws);
  var h = ws['on' + ev.type];
  if (typeof h === 'function') { try { h.call(ws, ev); } catch (e) { __uncaught(e); } }
  var l = ws._l[ev.type];
  if (l) l.slice().forEach(function (f) {
    try { if (typeof f === 'function') f.call(ws, ev); else if (f && typeof f.handleEvent === 'function') f.handleEvent(ev); }
    catch (e) { __uncaught(e); }
  });
}
function __wsPump() {
  if (!__WS.size) return;
  var r = __netGet('WS-POLL', '', '', '', 0);
  if (!r) return;
  String(r[2]).split('\n').forEach(function (line) {
    var f = line.trim().split(' '), ws = __WS.get(f[0]);
    if (!ws || f.length < 2) return;
    __netSeen++;
    if (f[1] === 'c') { __wsClose(ws, +f[2] || 1006, ''); return; }
    __wsOpen(ws);
    var bytes;
    try { bytes = __strU8(__b64dec(f[2] || '')); } catch (e) { bytes = new Uint8Array(0); }
    var data = f[1] === '1' ? __bytesText(bytes) : ws.binaryType === 'arraybuffer' ? bytes.buffer : new Blob([bytes]);
    __wsFire(ws, new MessageEvent('message', {data: data, origin: ws.url}));
  });
}
(function (G) {
  'use strict';
  function hide(o, k, v) { Object.defineProperty(o, k, {value: v, writable: true, configurable: true}); }
  var C = {CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3};
  function WebSocket(url, protocols) {
    if (!(this instanceof WebSocket)) throw new TypeError("Failed to construct 'WebSocket': Please use the 'new' operator");
    // Only socket addresses: a page cannot make the browser open another scheme.
    var a = __abs(String(url)), u = a === null ? null : __URLmod.parse(a);
    if (u && (u.protocol === 'http:' || u.protocol === 'https:')) {
      u.protocol = u.protocol === 'http:' ? 'ws:' : 'wss:';
      a = __URLmod.href(u);
    }
    if (!u || (u.protocol !== 'ws:' && u.protocol !== 'wss:') || u.hash)
      throw __fail("Failed to construct 'WebSocket': The URL '" + String(url) + "' is invalid.", 'SyntaxError');
    this.url = String(url);
    this.readyState = 0;
    this.protocol = '';
    this.extensions = '';
    this.bufferedAmount = 0;
    this.binaryType = 'blob';
    this.onopen = this.onmessage = this.onerror = this.onclose = null;
    hide(this, '_id', null);
    hide(this, '_closed', false);
    hide(this, '_l', {});
    if (!__wsTried) { __wsTried = 1; __wsVt = __vt; __wsT0 = __rnow(); }
    var r = __netGet('WS-OPEN', a, '', '', 0), reply = r ? String(r[2]).trim() : '-brak sieci', ws = this;
    if (reply && reply.charAt(0) !== '-') {
      this._id = reply;
      __WS.set(reply, this);
      __wsN = __WS.size;
      __addTimer(function () { __wsOpen(ws); }, 0, null, false);
    } else {
      __addTimer(function () {
        ws.readyState = 3;
        __wsFire(ws, new Event('error'));
        __wsClose(ws, 1006, reply.slice(1));
      }, 0, null, false);
    }
  }
  var P = WebSocket.prototype;
  for (var k in C) { WebSocket[k] = C[k]; P[k] = C[k]; }
  hide(P, 'send', function (data) {
    if (this.readyState === 0) throw __fail("Failed to execute 'send' on 'WebSocket': Still in CONNECTING state.", 'InvalidStateError');
    if (this.readyState !== 1 || this._id === null) return;
    var u = data instanceof Blob ? (data._bin ? __strU8(data._s) : __utf8(data._s)) : __viewU8(data);
    if (u) __netGet('WS-SENDB', this._id, __b64enc(__u8str(u)), '', 0);
    else __netGet('WS-SEND', this._id, String(data), '', 0);
  });
  hide(P, 'close', function (code, reason) {
    if (this.readyState === 2 || this.readyState === 3) return;
    this.readyState = 2;
    if (this._id !== null && __WS.has(this._id)) __netGet('WS-CLOSE', this._id, '', '', 0);
    var ws = this, c = code === undefined ? 1000 : +code, t = reason === undefined ? '' : String(reason);
    __addTimer(function () { __wsClose(ws, c, t); }, 0, null, false);
  });
  hide(P, 'addEventListener', function (t, f) {
    if (!f) return;
    var l = this._l[t] || (this._l[t] = []);
    if (l.indexOf(f) < 0) l.push(f);
  });
  hide(P, 'removeEventListener', function (t, f) {
    var l = this._l[t], i = l ? l.indexOf(f) : -1;
    if (i >= 0) l.splice(i, 1);
  });
  hide(P, 'dispatchEvent', function (ev) { __wsFire(this, ev); return true; });
  G.WebSocket = WebSocket;
})(globalThis);

// ---- workers and channels: scopes and ports in this same engine that exchange copied messages from timers
// The event-target part of workers, their scopes, ports and broadcast channels: listeners by type in _wl.
function __wkT(o) {
  var hide = function (k, v) { Object.defineProperty(o, k, {value: v, writable: true, configurable: true}); };
  hide('_wl', Object.create(null));
  hide('_dead', false);
  hide('addEventListener', function (type, f) {
    if (!f) return;
    var t = String(type), l = o._wl[t] || (o._wl[t] = []);
    if (l.indexOf(f) >= 0) return;
    l.push(f);
    if (/^(mouse|pointer)(move|over|out|enter|leave)$/.test(t) && !__wantMvSent && typeof __net === 'function') {
      __wantMvSent = 1;
      try { __net('KV-WANTMOVE', '', '', ''); } catch (e) { __err(e); }
    }
  });
  hide('removeEventListener', function (type, f) {
    var l = o._wl[String(type)], i = l ? l.indexOf(f) : -1;
    if (i >= 0) l.splice(i, 1);
  });
  hide('dispatchEvent', function (ev) { __wkEv(o, ev); return true; });
  return o;
}
// Delivery: the target's own handler property only (a frame window seen through a proxy must not run the page
// window's), then a copy of the listeners.
function __wkEv(t, ev) {
  if (t._dead) return;
  __setF(ev, 'target', t);
  __setF(ev, 'currentTarget', t);
  __setF(ev, 'eventPhase', 2);
  ev._imm = 0;
  var k = 'on' + ev.type, h = Object.prototype.hasOwnProperty.call(t, k) ? t[k] : null;
  if (typeof h === 'function') __callL(h, t, ev);
  var l = t._wl && t._wl[ev.type];
  if (l && !ev._imm) {
    l = l.slice();
    for (var i = 0; i < l.length && !ev._imm; i++) __callL(l[i], t, ev);
  }
  __setF(ev, 'currentTarget', null);
  __setF(ev, 'eventPhase', 0);
}
function __wkClone(v) {
  try { return structuredClone(v); } catch (e) { return v; }
}
// A message event with a copy of the data, made now and delivered from a zero-delay timer.
function __wkPost(target, data, source, origin) {
  var d = __wkClone(data);
  __addTimer(function () {
    if (target._dead) return;
    var ev = __trusted(new MessageEvent('message', {data: d, origin: origin || ''}));
    __setF(ev, 'source', source === undefined ? null : source);
    __wkEv(target, ev);
  }, 0, null, false);
}
// The text of a script address: a registered blob's, a data: address's payload, or the body of a GET that
// answered below 400; null when there is none.
function __loadCode(url) {
  var u = String(url);
  if (/^blob:/i.test(u)) return __blobText(u);
  if (/^data:/i.test(u)) {
    var c = u.indexOf(',');
    if (c < 0) return null;
    var d = u.slice(c + 1);
    if (/;base64$/i.test(u.slice(0, c))) {
      var bin;
      try { bin = __b64dec(d.replace(/\s+/g, '')); } catch (e) { return null; }
      var t = __binUtf8(bin);
      return t === null ? bin : t;
    }
    try { return decodeURIComponent(d); } catch (e) { return unescape(d); }
  }
  var r = __netGet('GET', u, '', '', 0);
  if (!r || !(+r[0] < 400)) return null;
  if (!r[3]) return String(r[2]);
  var s = __binUtf8(String(r[2]));
  return s === null ? String(r[2]) : s;
}
(function (G) {
  'use strict';
  function hide(o, k, v) { Object.defineProperty(o, k, {value: v, writable: true, configurable: true}); }
  function illegal() { throw new TypeError('Illegal constructor'); }
  function needNew(name) { throw new TypeError("Failed to construct '" + name + "': Please use the 'new' operator."); }
  var LOWER = /^[a-z]/;

  // The worker's code sees its scope first and the window behind it: every free name resolves through this
  // proxy, so reads fall through to the window and writes stay on the scope.
  function scopeProxy(scope) {
    var bound = new Map();
    return new Proxy(scope, {
      has: function (t, k) { return k !== Symbol.unscopables; },
      get: function (t, k) {
        if (k === Symbol.unscopables) return undefined;
        if (k in t) return t[k];
        var v = G[k];
        if (typeof v !== 'function' || typeof k !== 'string' || !LOWER.test(k)) return v;
        var b = bound.get(k);
        if (!b || b.f !== v) { b = {f: v, b: v.bind(G)}; bound.set(k, b); }
        return b.b;
      },
      set: function (t, k, v) { t[k] = v; return true; },
      deleteProperty: function (t, k) { return delete t[k]; }
    });
  }
  function runIn(scope, proxy, code) {
    var f = new __Fn('__wkP', 'with (__wkP) {\n' + code + '\n}');
    f.call(scope, proxy);
  }
  function errText(e) {
    try { return e !== null && typeof e === 'object' && 'message' in e ? String(e.message) : String(e); }
    catch (x) { return '?'; }
  }

  function Worker(url) {
    if (!new.target) needNew('Worker');
    var s = String(url), abs = __abs(s);
    if (abs === null) throw __fail("Failed to construct 'Worker': The URL '" + s + "' is invalid.", 'SyntaxError');
    var w = __wkT(this), code = __loadCode(abs);
    w.onmessage = null;
    w.onerror = null;
    w.onmessageerror = null;
    var scope = __wkT({}), proxy = scopeProxy(scope);
    scope.onmessage = null;
    scope.onerror = null;
    scope.location = {href: abs, origin: __origin0, toString: function () { return abs; }};
    scope.navigator = G.navigator;
    scope.name = '';
    scope.self = scope;
    scope.globalThis = scope;
    hide(scope, 'postMessage', function (data) { __wkPost(w, data, null); });
    hide(scope, 'close', function () { scope._dead = true; });
    hide(scope, 'importScripts', function () {
      for (var i = 0; i < arguments.length; i++) {
        var a = String(arguments[i]), r = __URLmod.resolve(a.trim(), __URLmod.parse(abs));
        var u = r ? __URLmod.href(r) : null;
        if (u === null)
          throw __fail("Failed to execute 'importScripts': The URL '" + a + "' is invalid.", 'SyntaxError');
        if (__otherScript(u)) {
          // Another site's script: what it throws crosses only as the load failure browsers report.
          if (__runOther(u, scope, proxy) !== 1)
            throw __fail("Failed to execute 'importScripts': The script at '" + u + "' failed to load.", 'NetworkError');
          continue;
        }
        var c = __loadCode(u);
        if (c === null)
          throw __fail("Failed to execute 'importScripts': The script at '" + u + "' failed to load.", 'NetworkError');
        runIn(scope, proxy, c);
      }
    });
    hide(w, 'postMessage', function (data) { __wkPost(scope, data, null); });
    hide(w, 'terminate', function () { w._dead = true; scope._dead = true; });
    if (code === null) {
      __addTimer(function () { __wkEv(w, __trusted(new Event('error'))); }, 0, null, false);
      return;
    }
    __addTimer(function () {
      if (w._dead) return;
      try {
        runIn(scope, proxy, code);
      } catch (e) {
        var m = errText(e);
        if (typeof __dbg === 'function') {
          try { __dbg('worker ' + abs.slice(0, 120) + ': ' + m); } catch (x) { /* the log is best effort */ }
        }
        __msg.push('JS: ' + m);
        __addTimer(function () {
          var ev = __trusted(new ErrorEvent('error', {message: m, error: e}));
          __setF(ev, 'filename', abs);
          __wkEv(w, ev);
        }, 0, null, false);
      }
    }, 0, null, false);
  }
  Object.defineProperty(Worker.prototype, Symbol.toStringTag, {value: 'Worker', configurable: true});
  G.Worker = Worker;

  function MessagePort() { illegal(); }
  var peer = new WeakMap();
  function port() {
    var p = __wkT(Object.create(MessagePort.prototype));
    p.onmessage = null;
    p.onmessageerror = null;
    return p;
  }
  hide(MessagePort.prototype, 'postMessage', function (data) {
    var o = peer.get(this);
    if (o && !this._dead) __wkPost(o, data, null);
  });
  hide(MessagePort.prototype, 'start', function () {});
  hide(MessagePort.prototype, 'close', function () { if (peer.has(this)) this._dead = true; });
  Object.defineProperty(MessagePort.prototype, Symbol.toStringTag, {value: 'MessagePort', configurable: true});
  function MessageChannel() {
    if (!new.target) needNew('MessageChannel');
    var a = port(), b = port();
    peer.set(a, b);
    peer.set(b, a);
    this.port1 = a;
    this.port2 = b;
  }
  G.MessagePort = MessagePort;
  G.MessageChannel = MessageChannel;

  var channels = new Map();
  function BroadcastChannel(name) {
    if (!new.target) needNew('BroadcastChannel');
    if (arguments.length < 1)
      throw new TypeError("Failed to construct 'BroadcastChannel': 1 argument required, but only 0 present.");
    var n = String(name), self = __wkT(this);
    self.name = n;
    hide(self, '_n', n);
    self.onmessage = null;
    self.onmessageerror = null;
    var all = channels.get(n);
    if (!all) channels.set(n, all = []);
    all.push(self);
  }
  hide(BroadcastChannel.prototype, 'postMessage', function (data) {
    if (this._dead) return;
    var all = channels.get(this._n) || [];
    for (var i = 0; i < all.length; i++) if (all[i] !== this && !all[i]._dead) __wkPost(all[i], data, null, __origin0);
  });
  hide(BroadcastChannel.prototype, 'close', function () {
    this._dead = true;
    var all = channels.get(this._n), i = all ? all.indexOf(this) : -1;
    if (i >= 0) all.splice(i, 1);
    if (all && !all.length) channels.delete(this._n);
  });
  Object.defineProperty(BroadcastChannel.prototype, Symbol.toStringTag, {value: 'BroadcastChannel',
    configurable: true});
  G.BroadcastChannel = BroadcastChannel;
})(globalThis);

// ---- streams: readable, writable and transform streams of the default kind (no byte streams), their readers,
// writers and controllers, queuing strategies and the text encoding streams. Chunks are counted against the
// high-water mark (sizes are not used); promises settle in the order the streams standard gives them.
var __streamOf = null, __readAll = null;
(function (G) {
  'use strict';
  var P = Promise, presolve = Promise.resolve, preject = Promise.reject, then = __pthen;
  function hide(o, k, v) { Object.defineProperty(o, k, {value: v, writable: true, configurable: true}); }
  function methods(proto, m) {
    for (var k in m) Object.defineProperty(proto, k, {value: m[k], writable: true, configurable: true});
  }
  function getter(proto, k, f) { Object.defineProperty(proto, k, {get: f, configurable: true}); }
  function tag(C, name) { Object.defineProperty(C.prototype, Symbol.toStringTag, {value: name, configurable: true}); }
  function noop() {}
  function illegal() { throw new TypeError('Illegal constructor'); }
  function needNew(name) { throw new TypeError("Failed to construct '" + name + "': Please use the 'new' operator."); }
  function resolved(v) { return presolve.call(P, v); }
  function rejected(e) { var p = preject.call(P, e); then.call(p, undefined, noop); return p; }
  function handled(p) { then.call(p, undefined, noop); return p; }
  // A promise with its settling functions and whether it has settled.
  function defer() {
    var d = {done: false}, ok, no;
    d.p = new P(function (a, b) { ok = a; no = b; });
    d.ok = function (v) { d.done = true; ok(v); };
    d.no = function (e) { d.done = true; no(e); };
    return d;
  }
  function settled(p) { return {p: p, done: true, ok: noop, no: noop}; }
  function on(p, ok, no) { return then.call(p, ok, no); }
  // A source or sink method called as a promise: its result, or its exception as a rejection.
  function call(obj, name, args) {
    var f;
    try {
      f = obj === undefined || obj === null ? undefined : obj[name];
      if (f === undefined || f === null) return resolved(undefined);
      if (typeof f !== 'function') throw new TypeError(name + ' is not a function');
      return resolved(f.apply(obj, args));
    } catch (e) {
      return preject.call(P, e);
    }
  }
  function hwm(strategy, dflt) {
    var h = strategy && strategy.highWaterMark;
    if (h === undefined) return dflt;
    h = Number(h);
    if (h !== h || h < 0) throw new RangeError('Invalid highWaterMark');
    return h;
  }
  function internal(o, k) {
    if (o === null || typeof o !== 'object' || !o[k]) throw new TypeError('Illegal invocation');
    return o[k];
  }

  // ---- readable streams
  // The stream record behind each ReadableStream: {state, queue, reader, err, ctl, disturbed} and the
  // controller's flags.
  function ReadableStreamDefaultController() { illegal(); }
  function ReadableStreamDefaultReader(stream) {
    if (!new.target) needNew('ReadableStreamDefaultReader');
    var s = internal(stream, '_rs');
    if (s.reader) throw new TypeError('ReadableStream is locked');
    var r = {stream: s, reqs: [], closed: null, api: this};
    hide(this, '_rr', r);
    s.reader = r;
    if (s.state === 'readable') r.closed = defer();
    else if (s.state === 'closed') r.closed = settled(resolved(undefined));
    else r.closed = settled(rejected(s.err));
    handled(r.closed.p);
  }
  function canClose(s) { return !s.closeReq && s.state === 'readable'; }
  function desired(s) { return s.state === 'errored' ? null : s.state === 'closed' ? 0 : s.hwm - s.queue.length; }
  function shouldPull(s) {
    if (!canClose(s) || !s.started) return false;
    if (s.reader && s.reader.reqs.length > 0) return true;
    return desired(s) > 0;
  }
  function pullIfNeeded(s) {
    if (!shouldPull(s)) return;
    if (s.pulling) { s.pullAgain = true; return; }
    s.pulling = true;
    on(s.pull(), function () {
      s.pulling = false;
      if (s.pullAgain) { s.pullAgain = false; pullIfNeeded(s); }
    }, function (e) { rsError(s, e); });
  }
  function clearAlgs(s) { s.pull = function () { return resolved(undefined); }; s.cancelAlg = s.pull; }
  function rsClose(s) {
    s.state = 'closed';
    var r = s.reader;
    if (!r) return;
    r.closed.ok(undefined);
    var q = r.reqs;
    r.reqs = [];
    for (var i = 0; i < q.length; i++) q[i].close();
  }
  function rsError(s, e) {
    if (s.state !== 'readable') return;
    s.queue = [];
    clearAlgs(s);
    s.state = 'errored';
    s.err = e;
    var r = s.reader;
    if (!r) return;
    r.closed.no(e);
    handled(r.closed.p);
    var q = r.reqs;
    r.reqs = [];
    for (var i = 0; i < q.length; i++) q[i].error(e);
  }
  function rsCloseCtl(s) {
    if (!canClose(s)) return;
    s.closeReq = true;
    if (!s.queue.length) { clearAlgs(s); rsClose(s); }
  }
  function rsEnqueue(s, chunk) {
    if (!canClose(s)) return;
    if (s.reader && s.reader.reqs.length > 0) s.reader.reqs.shift().chunk(chunk);
    else s.queue.push(chunk);
    pullIfNeeded(s);
  }
  function rsRead(r, req) {
    var s = r.stream;
    s.disturbed = true;
    if (s.state === 'closed') { req.close(); return; }
    if (s.state === 'errored') { req.error(s.err); return; }
    if (s.queue.length) {
      var chunk = s.queue.shift();
      if (s.closeReq && !s.queue.length) { clearAlgs(s); rsClose(s); }
      else pullIfNeeded(s);
      req.chunk(chunk);
      return;
    }
    r.reqs.push(req);
    pullIfNeeded(s);
  }
  function readPromise(r) {
    var d = defer();
    rsRead(r, {chunk: function (v) { d.ok({value: v, done: false}); },
      close: function () { d.ok({value: undefined, done: true}); }, error: function (e) { d.no(e); }});
    return d.p;
  }
  function rsCancel(s, reason) {
    s.disturbed = true;
    if (s.state === 'closed') return resolved(undefined);
    if (s.state === 'errored') return rejected(s.err);
    rsClose(s);
    s.queue = [];
    var p = s.cancelAlg(reason);
    clearAlgs(s);
    return on(p, function () { return undefined; });
  }
  function release(r) {
    var s = r.stream, e = new TypeError('reader released');
    if (s.state === 'readable') r.closed.no(e);
    else r.closed = settled(preject.call(P, e));
    handled(r.closed.p);
    s.reader = null;
    r.stream = null;
    var q = r.reqs;
    r.reqs = [];
    for (var i = 0; i < q.length; i++) q[i].error(e);
  }
  function newReadable(start, pull, cancel, high) {
    var s = {state: 'readable', queue: [], reader: null, err: undefined, disturbed: false, started: false,
      closeReq: false, pulling: false, pullAgain: false, hwm: high, pull: pull, cancelAlg: cancel};
    var rs = Object.create(ReadableStream.prototype), c = Object.create(ReadableStreamDefaultController.prototype);
    hide(rs, '_rs', s);
    hide(c, '_rs', s);
    s.api = rs;
    s.ctl = c;
    var st = resolved(start(c));
    on(st, function () { s.started = true; pullIfNeeded(s); }, function (e) { rsError(s, e); });
    return rs;
  }
  function ReadableStream(source, strategy) {
    if (!new.target) needNew('ReadableStream');
    var src = source === undefined || source === null ? {} : source;
    if (src.type !== undefined && String(src.type) === 'bytes')
      throw new RangeError('Byte streams are not supported');
    var high = hwm(strategy, 1), s = {state: 'readable', queue: [], reader: null, err: undefined, disturbed: false,
      started: false, closeReq: false, pulling: false, pullAgain: false, hwm: high};
    var c = Object.create(ReadableStreamDefaultController.prototype);
    hide(this, '_rs', s);
    hide(c, '_rs', s);
    s.api = this;
    s.ctl = c;
    s.pull = function () { return call(src, 'pull', [c]); };
    s.cancelAlg = function (reason) { return call(src, 'cancel', [reason]); };
    var st = typeof src.start === 'function' ? src.start.call(src, c) : undefined;
    on(resolved(st), function () { s.started = true; pullIfNeeded(s); }, function (e) { rsError(s, e); });
  }
  methods(ReadableStreamDefaultController.prototype, {
    enqueue: function (chunk) {
      var s = internal(this, '_rs');
      if (!canClose(s)) throw new TypeError('ReadableStream is closed');
      rsEnqueue(s, chunk);
    },
    close: function () {
      var s = internal(this, '_rs');
      if (!canClose(s)) throw new TypeError('ReadableStream is closed');
      rsCloseCtl(s);
    },
    error: function (e) { rsError(internal(this, '_rs'), e); }
  });
  getter(ReadableStreamDefaultController.prototype, 'desiredSize', function () {
    return desired(internal(this, '_rs'));
  });
  methods(ReadableStreamDefaultReader.prototype, {
    read: function () {
      var r = this && this._rr;
      if (!r) return rejected(new TypeError('Illegal invocation'));
      if (!r.stream) return rejected(new TypeError('reader released'));
      return readPromise(r);
    },
    releaseLock: function () { var r = internal(this, '_rr'); if (r.stream) release(r); },
    cancel: function (reason) {
      var r = this && this._rr;
      if (!r || !r.stream) return rejected(new TypeError('released'));
      return rsCancel(r.stream, reason);
    }
  });
  getter(ReadableStreamDefaultReader.prototype, 'closed', function () { return internal(this, '_rr').closed.p; });
  function reader(s) { return new ReadableStreamDefaultReader(s.api)._rr; }

  function tee(s) {
    var r = reader(s), reading = false, again = false, c1 = false, c2 = false, why1, why2, b1, b2;
    var done = defer();
    function pull() {
      if (reading) { again = true; return resolved(undefined); }
      reading = true;
      rsRead(r, {
        chunk: function (v) {
          then.call(resolved(undefined), function () {
            again = false;
            if (!c1) rsEnqueue(b1._rs, v);
            if (!c2) rsEnqueue(b2._rs, v);
            reading = false;
            if (again) pull();
          });
        },
        close: function () {
          reading = false;
          if (!c1) rsCloseCtl(b1._rs);
          if (!c2) rsCloseCtl(b2._rs);
          if (!c1 || !c2) done.ok(undefined);
        },
        error: function () { reading = false; }
      });
      return resolved(undefined);
    }
    function cancel(first) {
      return function (reason) {
        if (first) { c1 = true; why1 = reason; } else { c2 = true; why2 = reason; }
        if (c1 && c2) done.ok(rsCancel(s, [why1, why2]));
        return done.p;
      };
    }
    b1 = newReadable(noop, pull, cancel(true), 1);
    b2 = newReadable(noop, pull, cancel(false), 1);
    on(r.closed.p, undefined, function (e) {
      rsError(b1._rs, e);
      rsError(b2._rs, e);
      if (!c1 || !c2) done.ok(undefined);
    });
    return [b1, b2];
  }

  // Reads and writes one chunk after the other; the ends follow each other unless the options prevent it.
  function pipe(s, ws, opt) {
    opt = opt || {};
    var preventClose = !!opt.preventClose, preventAbort = !!opt.preventAbort, preventCancel = !!opt.preventCancel;
    var signal = opt.signal;
    if (s.reader) return rejected(new TypeError('ReadableStream is locked'));
    if (ws.writer) return rejected(new TypeError('WritableStream is locked'));
    var r = reader(s), w = writer(ws), d = defer(), over = false;
    function finish(err, failed) {
      if (w.stream) wRelease(w);
      if (r.stream) release(r);
      if (failed) d.no(err); else d.ok(undefined);
    }
    function end(action, err, failed) {
      if (over) return;
      over = true;
      if (!action) { finish(err, failed); return; }
      on(action(), function () { finish(err, failed); }, function (e) { finish(e, true); });
    }
    function aborted() {
      if (!signal || !signal.aborted) return false;
      var e = signal.reason !== undefined ? signal.reason : __fail('The operation was aborted.', 'AbortError');
      var acts = [];
      if (!preventAbort) acts.push(function () { return wsAbort(ws, e); });
      if (!preventCancel) acts.push(function () { return rsCancel(s, e); });
      end(acts.length ? function () { return P.all(acts.map(function (f) { return f(); })); } : null, e, true);
      return true;
    }
    function step() {
      if (over || aborted()) return;
      if (ws.state !== 'writable' || wCloseQueued(ws)) {
        var we = ws.state === 'writable' ? new TypeError('the destination is closing') : ws.err;
        end(preventCancel ? null : function () { return rsCancel(s, we); }, we, true);
        return;
      }
      rsRead(r, {
        chunk: function (v) {
          if (over) return;
          on(wWrite(w, v), step, function (e) {
            end(preventCancel ? null : function () { return rsCancel(s, e); }, e, true);
          });
        },
        close: function () {
          end(preventClose ? null : function () { return wCloseProp(w); }, undefined, false);
        },
        error: function (e) {
          end(preventAbort ? null : function () { return wsAbort(ws, e); }, e, true);
        }
      });
    }
    // An end already reached before anything is read.
    if (s.state === 'errored') end(preventAbort ? null : function () { return wsAbort(ws, s.err); }, s.err, true);
    else if (ws.state === 'errored' || ws.state === 'erroring')
      end(preventCancel ? null : function () { return rsCancel(s, ws.err); }, ws.err, true);
    else if (s.state === 'closed') end(preventClose ? null : function () { return wCloseProp(w); }, undefined, false);
    else step();
    return d.p;
  }

  // The async iterator: each next waits for the one before; return cancels the stream (unless asked not to) and
  // lets it go at once, so a loop left early leaves the stream unlocked even where its return is not awaited.
  function iterator(s, preventCancel) {
    var r = reader(s), ongoing = null, finished = false, END = {};
    var it = Object.create(AsyncIteratorProto);
    function nextSteps() {
      if (finished) return resolved({value: undefined, done: true});
      var d = defer();
      rsRead(r, {
        chunk: function (v) { d.ok(v); },
        close: function () { release(r); d.ok(END); },
        error: function (e) { release(r); d.no(e); }
      });
      return on(d.p, function (v) {
        ongoing = null;
        if (v !== END) return {value: v, done: false};
        finished = true;
        return {value: undefined, done: true};
      }, function (e) {
        ongoing = null;
        finished = true;
        throw e;
      });
    }
    hide(it, 'next', function () {
      ongoing = ongoing ? on(ongoing, nextSteps, nextSteps) : nextSteps();
      return ongoing;
    });
    hide(it, 'return', function (value) {
      function returnSteps() {
        if (finished) return resolved(undefined);
        finished = true;
        if (!r.stream) return rejected(new TypeError('reader released'));
        var p = preventCancel ? resolved(undefined) : rsCancel(r.stream, value);
        release(r);
        return p;
      }
      ongoing = ongoing ? on(ongoing, returnSteps, returnSteps) : returnSteps();
      return on(ongoing, function () { return {value: value, done: true}; });
    });
    return it;
  }
  var AsyncIteratorProto = Object.create(Object.getPrototypeOf(Object.getPrototypeOf(async function* () {}).prototype));
  tag({prototype: AsyncIteratorProto}, 'ReadableStream AsyncIterator');

  methods(ReadableStream.prototype, {
    getReader: function (opt) {
      var s = internal(this, '_rs');
      if (opt && opt.mode !== undefined) {
        if (String(opt.mode) === 'byob') throw new TypeError('Byte streams are not supported');
        throw new TypeError('Invalid reader mode');
      }
      return new ReadableStreamDefaultReader(s.api);
    },
    cancel: function (reason) {
      var s = this && this._rs;
      if (!s) return rejected(new TypeError('Illegal invocation'));
      if (s.reader) return rejected(new TypeError('locked'));
      return rsCancel(s, reason);
    },
    tee: function () { return tee(internal(this, '_rs')); },
    pipeTo: function (dest, opt) {
      var s = this && this._rs, ws = dest && dest._ws;
      if (!s || !ws) return rejected(new TypeError('pipeTo needs a ReadableStream and a WritableStream'));
      return pipe(s, ws, opt);
    },
    pipeThrough: function (pair, opt) {
      var s = internal(this, '_rs');
      if (!pair || !pair.readable || !pair.writable || !pair.writable._ws || !pair.readable._rs)
        throw new TypeError('pipeThrough needs a readable and a writable side');
      if (s.reader) throw new TypeError('ReadableStream is locked');
      if (pair.writable._ws.writer) throw new TypeError('WritableStream is locked');
      handled(pipe(s, pair.writable._ws, opt));
      return pair.readable;
    },
    values: function (opt) { return iterator(internal(this, '_rs'), !!(opt && opt.preventCancel)); }
  });
  hide(ReadableStream.prototype, Symbol.asyncIterator, ReadableStream.prototype.values);
  getter(ReadableStream.prototype, 'locked', function () { return !!internal(this, '_rs').reader; });
  ReadableStream.from = function (iterable) {
    if (iterable && iterable._rs) return iterable;
    var m = iterable !== null && iterable !== undefined ? iterable[Symbol.asyncIterator] : undefined, it;
    if (m !== undefined && m !== null) it = m.call(iterable);
    else {
      m = iterable !== null && iterable !== undefined ? iterable[Symbol.iterator] : undefined;
      if (typeof m !== 'function') throw new TypeError('ReadableStream.from needs an iterable');
      it = m.call(iterable);
    }
    if (it === null || typeof it !== 'object') throw new TypeError('The iterator is not an object');
    var next = it.next, rs, sync = m === iterable[Symbol.iterator] && !iterable[Symbol.asyncIterator];
    function result(x) {
      if (x === null || typeof x !== 'object') throw new TypeError('The iterator result is not an object');
      if (x.done) rsCloseCtl(rs._rs); else rsEnqueue(rs._rs, x.value);
    }
    rs = newReadable(noop, function () {
      var res;
      try {
        res = next.call(it);
        // A plain iterator's values are awaited, as an async iterator made from it would.
        if (sync) {
          if (res === null || typeof res !== 'object') throw new TypeError('The iterator result is not an object');
          var done = !!res.done;
          res = on(resolved(res.value), function (v) { return {value: v, done: done}; });
        } else res = resolved(res);
      } catch (e) { return preject.call(P, e); }
      return on(res, result);
    }, function (reason) {
      var ret;
      try {
        ret = it['return'];
        if (ret === undefined || ret === null) return resolved(undefined);
        ret = resolved(ret.call(it, reason));
      } catch (e) { return preject.call(P, e); }
      return on(ret, function (x) {
        if (x === null || typeof x !== 'object') throw new TypeError('The iterator result is not an object');
      });
    }, 0);
    return rs;
  };
  tag(ReadableStream, 'ReadableStream');
  tag(ReadableStreamDefaultReader, 'ReadableStreamDefaultReader');
  tag(ReadableStreamDefaultController, 'ReadableStreamDefaultController');

  // ---- writable streams
  function WritableStreamDefaultController() { illegal(); }
  function WritableStreamDefaultWriter(stream) {
    if (!new.target) needNew('WritableStreamDefaultWriter');
    var ws = internal(stream, '_ws');
    if (ws.writer) throw new TypeError('WritableStream is locked');
    var w = {stream: ws, api: this, ready: resolved(undefined), closed: null};
    hide(this, '_ww', w);
    ws.writer = w;
    if (ws.state === 'writable' || ws.state === 'erroring') w.closed = defer();
    else if (ws.state === 'closed') w.closed = settled(resolved(undefined));
    else w.closed = settled(rejected(ws.err));
    handled(w.closed.p);
  }
  function writer(ws) { return new WritableStreamDefaultWriter(ws.api)._ww; }
  function wCloseQueued(ws) { return !!(ws.closeReq || ws.inClose); }
  function wInFlight(ws) { return !!(ws.inWrite || ws.inClose); }
  function wsStartErroring(ws, reason) {
    ws.state = 'erroring';
    ws.err = reason;
    if (!wInFlight(ws) && ws.started) wsFinishErroring(ws);
  }
  function wsRejectClose(ws) {
    if (ws.closeReq) { ws.closeReq.no(ws.err); ws.closeReq = null; }
    var w = ws.writer;
    if (w) { w.closed.no(ws.err); handled(w.closed.p); }
  }
  function wsFinishErroring(ws) {
    ws.state = 'errored';
    ws.queue = [];
    var e = ws.err, q = ws.reqs;
    ws.reqs = [];
    for (var i = 0; i < q.length; i++) q[i].no(e);
    var ab = ws.abortReq;
    if (!ab) { wsRejectClose(ws); return; }
    ws.abortReq = null;
    if (ab.already) { ab.d.no(e); wsRejectClose(ws); return; }
    var p = ws.abortAlg(ab.reason);
    wsClear(ws);
    on(p, function () { ab.d.ok(undefined); wsRejectClose(ws); },
      function (x) { ab.d.no(x); wsRejectClose(ws); });
  }
  function wsDealWithRejection(ws, e) {
    if (ws.state === 'writable') { wsStartErroring(ws, e); return; }
    wsFinishErroring(ws);
  }
  function wsClear(ws) {
    ws.writeAlg = ws.closeAlg = ws.abortAlg = function () { return resolved(undefined); };
  }
  var CLOSE = {};
  function wsAdvance(ws) {
    if (!ws.started || ws.inWrite || ws.inClose) return;
    if (ws.state === 'erroring') { wsFinishErroring(ws); return; }
    if (!ws.queue.length) return;
    var v = ws.queue[0];
    if (v === CLOSE) {
      ws.inClose = ws.closeReq;
      ws.closeReq = null;
      ws.queue.shift();
      var cp = ws.closeAlg();
      wsClear(ws);
      on(cp, function () {
        ws.inClose.ok(undefined);
        ws.inClose = null;
        if (ws.state === 'erroring') {
          ws.err = undefined;
          if (ws.abortReq) { ws.abortReq.d.ok(undefined); ws.abortReq = null; }
        }
        ws.state = 'closed';
        if (ws.writer) ws.writer.closed.ok(undefined);
      }, function (e) {
        ws.inClose.no(e);
        ws.inClose = null;
        if (ws.abortReq) { ws.abortReq.d.no(e); ws.abortReq = null; }
        wsDealWithRejection(ws, e);
      });
      return;
    }
    ws.inWrite = ws.reqs.shift();
    on(ws.writeAlg(v), function () {
      ws.inWrite.ok(undefined);
      ws.inWrite = null;
      ws.queue.shift();
      wsAdvance(ws);
    }, function (e) {
      if (ws.state === 'writable') wsClear(ws);
      ws.inWrite.no(e);
      ws.inWrite = null;
      wsDealWithRejection(ws, e);
    });
  }
  function wWrite(w, chunk) {
    var ws = w.stream;
    if (!ws) return rejected(new TypeError('released'));
    if (ws.state === 'errored' || ws.state === 'erroring') return rejected(ws.err);
    if (wCloseQueued(ws) || ws.state === 'closed') return rejected(new TypeError('closed'));
    var d = defer();
    ws.reqs.push(d);
    ws.queue.push(chunk);
    wsAdvance(ws);
    return d.p;
  }
  function wsClose(ws) {
    if (ws.state === 'closed' || ws.state === 'errored') return rejected(new TypeError('closed'));
    var d = defer();
    ws.closeReq = d;
    ws.queue.push(CLOSE);
    wsAdvance(ws);
    return d.p;
  }
  function wClose(w) {
    var ws = w.stream;
    if (!ws) return rejected(new TypeError('released'));
    if (wCloseQueued(ws)) return rejected(new TypeError('closed'));
    return wsClose(ws);
  }
  // Closing at the end of a pipe: an already closed or errored destination is not an error of its own.
  function wCloseProp(w) {
    var ws = w.stream;
    if (wCloseQueued(ws) || ws.state === 'closed') return resolved(undefined);
    if (ws.state === 'errored') return rejected(ws.err);
    return wsClose(ws);
  }
  function wsAbort(ws, reason) {
    if (ws.state === 'closed' || ws.state === 'errored') return resolved(undefined);
    if (ws.signalCtl) { try { ws.signalCtl.abort(reason); } catch (e) { __err(e); } }
    if (ws.state === 'closed' || ws.state === 'errored') return resolved(undefined);
    if (ws.abortReq) return ws.abortReq.d.p;
    var already = ws.state === 'erroring', d = defer();
    ws.abortReq = {d: d, reason: already ? undefined : reason, already: already};
    if (!already) wsStartErroring(ws, reason);
    return d.p;
  }
  function wRelease(w) {
    var ws = w.stream, e = new TypeError('released');
    if (!w.closed.done) w.closed.no(e);
    else w.closed = settled(preject.call(P, e));
    handled(w.closed.p);
    ws.writer = null;
    w.stream = null;
  }
  function newWritable(start, write, close, abort, high) {
    var ws = {state: 'writable', err: undefined, writer: null, queue: [], reqs: [], inWrite: null, inClose: null,
      closeReq: null, abortReq: null, started: false, hwm: high, writeAlg: write, closeAlg: close, abortAlg: abort};
    var api = Object.create(WritableStream.prototype), c = Object.create(WritableStreamDefaultController.prototype);
    hide(api, '_ws', ws);
    hide(c, '_ws', ws);
    ws.api = api;
    ws.ctl = c;
    startWritable(ws, start(c));
    return api;
  }
  function startWritable(ws, result) {
    on(resolved(result), function () { ws.started = true; wsAdvance(ws); },
      function (e) { ws.started = true; wsDealWithRejection(ws, e); });
  }
  function WritableStream(sink, strategy) {
    if (!new.target) needNew('WritableStream');
    var k = sink === undefined || sink === null ? {} : sink;
    if (k.type !== undefined) throw new RangeError('Invalid type');
    var ws = {state: 'writable', err: undefined, writer: null, queue: [], reqs: [], inWrite: null, inClose: null,
      closeReq: null, abortReq: null, started: false, hwm: hwm(strategy, 1)};
    var c = Object.create(WritableStreamDefaultController.prototype);
    hide(this, '_ws', ws);
    hide(c, '_ws', ws);
    ws.api = this;
    ws.ctl = c;
    if (typeof G.AbortController === 'function') { ws.signalCtl = new G.AbortController(); }
    ws.writeAlg = function (chunk) { return call(k, 'write', [chunk, c]); };
    ws.closeAlg = function () { return call(k, 'close', []); };
    ws.abortAlg = function (reason) { return call(k, 'abort', [reason]); };
    startWritable(ws, typeof k.start === 'function' ? k.start.call(k, c) : undefined);
  }
  methods(WritableStreamDefaultController.prototype, {
    error: function (e) {
      var ws = internal(this, '_ws');
      if (ws.state !== 'writable') return;
      wsClear(ws);
      wsStartErroring(ws, e);
    }
  });
  getter(WritableStreamDefaultController.prototype, 'signal', function () {
    var ws = internal(this, '_ws');
    return ws.signalCtl ? ws.signalCtl.signal : undefined;
  });
  methods(WritableStream.prototype, {
    getWriter: function () { return new WritableStreamDefaultWriter(internal(this, '_ws').api); },
    abort: function (reason) {
      var ws = this && this._ws;
      if (!ws) return rejected(new TypeError('Illegal invocation'));
      if (ws.writer) return rejected(new TypeError('WritableStream is locked'));
      return wsAbort(ws, reason);
    },
    close: function () {
      var ws = this && this._ws;
      if (!ws) return rejected(new TypeError('Illegal invocation'));
      if (ws.writer) return rejected(new TypeError('WritableStream is locked'));
      if (wCloseQueued(ws)) return rejected(new TypeError('closed'));
      return wsClose(ws);
    }
  });
  getter(WritableStream.prototype, 'locked', function () { return !!internal(this, '_ws').writer; });
  methods(WritableStreamDefaultWriter.prototype, {
    write: function (chunk) {
      var w = this && this._ww;
      return w ? wWrite(w, chunk) : rejected(new TypeError('Illegal invocation'));
    },
    close: function () {
      var w = this && this._ww;
      return w ? wClose(w) : rejected(new TypeError('Illegal invocation'));
    },
    abort: function (reason) {
      var w = this && this._ww;
      if (!w || !w.stream) return rejected(new TypeError('released'));
      return wsAbort(w.stream, reason);
    },
    releaseLock: function () { var w = internal(this, '_ww'); if (w.stream) wRelease(w); }
  });
  getter(WritableStreamDefaultWriter.prototype, 'closed', function () { return internal(this, '_ww').closed.p; });
  getter(WritableStreamDefaultWriter.prototype, 'ready', function () { return internal(this, '_ww').ready; });
  getter(WritableStreamDefaultWriter.prototype, 'desiredSize', function () {
    var w = internal(this, '_ww');
    if (!w.stream) throw new TypeError('released');
    return w.stream.state === 'writable' && !wCloseQueued(w.stream) ? 1 : 0;
  });
  tag(WritableStream, 'WritableStream');
  tag(WritableStreamDefaultWriter, 'WritableStreamDefaultWriter');
  tag(WritableStreamDefaultController, 'WritableStreamDefaultController');

  // ---- transform streams
  function TransformStreamDefaultController() { illegal(); }
  function TransformStream(transformer, writableStrategy, readableStrategy) {
    if (!new.target) needNew('TransformStream');
    var t = transformer === undefined || transformer === null ? {} : transformer;
    if (t.readableType !== undefined) throw new RangeError('Invalid readableType');
    if (t.writableType !== undefined) throw new RangeError('Invalid writableType');
    var wh = hwm(writableStrategy, 1), rh = hwm(readableStrategy, 0);
    var start = defer(), ts = {backpressure: undefined, change: null};
    var c = Object.create(TransformStreamDefaultController.prototype);
    hide(c, '_ts', ts);
    ts.ctl = c;
    function starting() { return start.p; }
    ts.writable = newWritable(starting, function (chunk) {
      if (ts.backpressure) {
        return on(ts.change.p, function () {
          var ws = ts.writable._ws;
          if (ws.state === 'erroring') throw ws.err;
          return perform(chunk);
        });
      }
      return perform(chunk);
    }, function () {
      var rs = ts.readable._rs, fp = ts.flush();
      tsClear(ts);
      return on(fp, function () {
        if (rs.state === 'errored') throw rs.err;
        rsCloseCtl(rs);
      }, function (e) {
        tsError(ts, e);
        throw rs.err;
      });
    }, function (reason) {
      tsError(ts, reason);
      return resolved(undefined);
    }, wh);
    ts.readable = newReadable(starting, function () {
      setBackpressure(ts, false);
      return ts.change.p;
    }, function (reason) {
      tsErrorWritable(ts, reason);
      return resolved(undefined);
    }, rh);
    setBackpressure(ts, true);
    ts.transform = typeof t.transform === 'function' ? function (chunk) { return call(t, 'transform', [chunk, c]); } :
      function (chunk) {
        try { tcEnqueue(ts, chunk); return resolved(undefined); } catch (e) { return preject.call(P, e); }
      };
    ts.flush = function () { return call(t, 'flush', [c]); };
    hide(this, '_tsr', ts);
    function perform(chunk) {
      return on(ts.transform(chunk), undefined, function (e) { tsError(ts, e); throw e; });
    }
    start.ok(typeof t.start === 'function' ? t.start.call(t, c) : undefined);
  }
  function setBackpressure(ts, b) {
    if (ts.change) ts.change.ok(undefined);
    ts.change = defer();
    ts.backpressure = b;
  }
  function tsClear(ts) {
    ts.transform = function () { return resolved(undefined); };
    ts.flush = ts.transform;
  }
  function tsErrorWritable(ts, e) {
    tsClear(ts);
    var ws = ts.writable._ws;
    if (ws.state === 'writable') { wsClear(ws); wsStartErroring(ws, e); }
    if (ts.backpressure) setBackpressure(ts, false);
  }
  function tsError(ts, e) {
    rsError(ts.readable._rs, e);
    tsErrorWritable(ts, e);
  }
  function tcEnqueue(ts, chunk) {
    var rs = ts.readable._rs;
    if (!canClose(rs)) throw new TypeError('ReadableStream is closed');
    rsEnqueue(rs, chunk);
    var bp = !shouldPull(rs);
    if (bp !== ts.backpressure) setBackpressure(ts, true);
  }
  methods(TransformStreamDefaultController.prototype, {
    enqueue: function (chunk) { tcEnqueue(internal(this, '_ts'), chunk); },
    error: function (e) { tsError(internal(this, '_ts'), e); },
    terminate: function () {
      var ts = internal(this, '_ts');
      rsCloseCtl(ts.readable._rs);
      tsErrorWritable(ts, new TypeError('TransformStream terminated'));
    }
  });
  getter(TransformStreamDefaultController.prototype, 'desiredSize', function () {
    return desired(internal(this, '_ts').readable._rs);
  });
  getter(TransformStream.prototype, 'readable', function () { return internal(this, '_tsr').readable; });
  getter(TransformStream.prototype, 'writable', function () { return internal(this, '_tsr').writable; });
  tag(TransformStream, 'TransformStream');
  tag(TransformStreamDefaultController, 'TransformStreamDefaultController');

  // ---- queuing strategies
  function strategy(name, size) {
    var C = {}[name] = function (init) {
      if (!new.target) needNew(name);
      if (!init || init.highWaterMark === undefined)
        throw new TypeError("Failed to construct '" + name + "': required member highWaterMark is undefined.");
      hide(this, '_h', Number(init.highWaterMark));
    };
    getter(C.prototype, 'highWaterMark', function () {
      if (this === null || typeof this !== 'object' || !('_h' in this)) throw new TypeError('Illegal invocation');
      return this._h;
    });
    getter(C.prototype, 'size', function () { return size; });
    tag(C, name);
    return C;
  }
  var sizeBytes = function size(chunk) { return chunk.byteLength; };
  var sizeOne = function size() { return 1; };

  // ---- text encoding streams
  function pairOf(self, ts) {
    hide(self, '_tsr', ts._tsr);
    return self;
  }
  function TextEncoderStream() {
    if (!new.target) needNew('TextEncoderStream');
    var enc = new G.TextEncoder();
    pairOf(this, new TransformStream({transform: function (chunk, c) {
      var u = enc.encode(String(chunk));
      if (u.length) c.enqueue(u);
    }}));
  }
  function TextDecoderStream(label, options) {
    if (!new.target) needNew('TextDecoderStream');
    var dec = new G.TextDecoder(label, options);
    var bytes = /^(latin1|iso-8859-1|ascii|us-ascii|windows-1252)$/.test(dec.encoding);
    var held = null, first = true;
    hide(this, '_enc', dec.encoding);
    // A character cut between two chunks waits for the rest of its bytes.
    function text(u) {
      if (bytes) return dec.decode(u);
      if (held) {
        var j = new Uint8Array(held.length + u.length);
        j.set(held);
        j.set(u, held.length);
        u = j;
        held = null;
      }
      var n = u.length, k = n;
      while (k > 0 && n - k < 3 && (u[k - 1] & 0xC0) === 0x80) k--;
      if (k > 0) {
        var lead = u[k - 1], need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > n - k + 1) { held = u.slice(k - 1); u = u.subarray(0, k - 1); }
      }
      if (!u.length) return '';
      var t = first ? dec.decode(u) : __bytesText(u);
      first = false;
      return t;
    }
    pairOf(this, new TransformStream({
      transform: function (chunk, c) {
        var u = __viewU8(chunk);
        if (!u) throw new TypeError('The chunk is not an ArrayBuffer or a view of one');
        var t = text(u);
        if (t !== '') c.enqueue(t);
      },
      flush: function (c) {
        if (!held) return;
        var t = __bytesText(held);
        held = null;
        if (t !== '') c.enqueue(t);
      }
    }));
  }
  TextEncoderStream.prototype = Object.create(Object.prototype);
  TextDecoderStream.prototype = Object.create(Object.prototype);
  [TextEncoderStream, TextDecoderStream].forEach(function (C) {
    getter(C.prototype, 'readable', function () { return internal(this, '_tsr').readable; });
    getter(C.prototype, 'writable', function () { return internal(this, '_tsr').writable; });
    hide(C.prototype, 'constructor', C);
  });
  getter(TextEncoderStream.prototype, 'encoding', function () { return 'utf-8'; });
  getter(TextDecoderStream.prototype, 'encoding', function () { return internal(this, '_enc'); });
  getter(TextDecoderStream.prototype, 'fatal', function () { return false; });
  getter(TextDecoderStream.prototype, 'ignoreBOM', function () { return false; });
  tag(TextEncoderStream, 'TextEncoderStream');
  tag(TextDecoderStream, 'TextDecoderStream');

  G.ReadableStream = ReadableStream;
  G.ReadableStreamDefaultReader = ReadableStreamDefaultReader;
  G.ReadableStreamDefaultController = ReadableStreamDefaultController;
  G.WritableStream = WritableStream;
  G.WritableStreamDefaultWriter = WritableStreamDefaultWriter;
  G.WritableStreamDefaultController = WritableStreamDefaultController;
  G.TransformStream = TransformStream;
  G.TransformStreamDefaultController = TransformStreamDefaultController;
  G.ByteLengthQueuingStrategy = strategy('ByteLengthQueuingStrategy', sizeBytes);
  G.CountQueuingStrategy = strategy('CountQueuingStrategy', sizeOne);
  G.TextEncoderStream = TextEncoderStream;
  G.TextDecoderStream = TextDecoderStream;
  // A whole body as a stream of one chunk, for the bodies the network bridge hands over at once.
  __streamOf = function (bytes) {
    return new ReadableStream({start: function (c) { if (bytes.length) c.enqueue(bytes); c.close(); }});
  };
  // Every chunk of a stream, in order.
  __readAll = function (stream) {
    var r = reader(stream._rs), parts = [];
    return new P(function (ok, no) {
      function step() {
        on(readPromise(r), function (x) {
          if (x.done) { ok(parts); return; }
          parts.push(x.value);
          step();
        }, no);
      }
      step();
    });
  };
})(globalThis);

// The natural size of an image from its first bytes: [width, height] or null.
function __imgSize(b) {
  var n = b.length;
  function be16(i) { return b[i] << 8 | b[i + 1]; }
  function le16(i) { return b[i] | b[i + 1] << 8; }
  function le24(i) { return b[i] | b[i + 1] << 8 | b[i + 2] << 16; }
  function str(i, k) { return String.fromCharCode.apply(null, b.subarray(i, i + k)); }
  if (n > 24 && b[0] === 0x89 && str(1, 3) === 'PNG')
    return [(b[16] << 24 | b[17] << 16 | b[18] << 8 | b[19]) >>> 0, (b[20] << 24 | b[21] << 16 | b[22] << 8 | b[23]) >>> 0];
  if (n > 10 && str(0, 4) === 'GIF8') return [le16(6), le16(8)];
  if (n > 2 && b[0] === 0xFF && b[1] === 0xD8) {
    var i = 2;
    while (i + 9 < n) {
      if (b[i] !== 0xFF) { i++; continue; }
      var m = b[i + 1];
      if (m === 0xFF) { i++; continue; }
      if (m >= 0xC0 && m <= 0xCF && m !== 0xC4 && m !== 0xC8 && m !== 0xCC) return [be16(i + 7), be16(i + 5)];
      if (m === 0xD8 || m === 0x01 || (m >= 0xD0 && m <= 0xD7)) { i += 2; continue; }
      i += 2 + be16(i + 2);
    }
    return null;
  }
  if (n > 30 && str(0, 4) === 'RIFF' && str(8, 4) === 'WEBP') {
    var c = str(12, 4);
    if (c === 'VP8X') return [le24(24) + 1, le24(27) + 1];
    if (c === 'VP8 ') return [le16(26) & 0x3FFF, le16(28) & 0x3FFF];
    if (c === 'VP8L') {
      var v = (b[21] | b[22] << 8 | b[23] << 16 | b[24] << 24) >>> 0;
      return [(v & 0x3FFF) + 1, (v >>> 14 & 0x3FFF) + 1];
    }
    return null;
  }
  var t = __u8str(b.subarray(0, Math.min(n, 65536))), s = /<svg\b[^>]*>/i.exec(t);
  if (s) {
    var tag = s[0];
    var w = /\swidth\s*=\s*["']?\s*([0-9.]+)\s*(px)?["'\s>\/]/i.exec(tag), h = /\sheight\s*=\s*["']?\s*([0-9.]+)\s*(px)?["'\s>\/]/i.exec(tag);
    if (w && h) return [Math.round(+w[1]), Math.round(+h[1])];
    var vb = /\sviewBox\s*=\s*["']([^"']*)["']/i.exec(tag);
    if (vb) {
      var nums = vb[1].trim().split(/[\s,]+/).map(Number);
      if (nums.length >= 4 && isFinite(nums[2]) && isFinite(nums[3])) return [nums[2], nums[3]];
    }
  }
  return null;
}
function __imgProbe(url) {
  var u = String(url);
  if (/^data:/i.test(u)) {
    var c = u.indexOf(',');
    if (c < 0) return null;
    var meta = u.slice(5, c), d = u.slice(c + 1), bytes;
    try {
      if (/;base64/i.test(meta)) {
        d = d.slice(0, 12000).replace(/[^A-Za-z0-9+\/]/g, '');
        bytes = __strU8(__b64dec(d.slice(0, d.length - d.length % 4)));
      } else {
        bytes = __utf8(decodeURIComponent(d));
      }
    } catch (e) { return null; }
    return __imgSize(bytes);
  }
  var r = __netGet('GET', u, '', 'Range: bytes=0-8191', 0);
  if (!r || r[0] >= 400) return null;
  function bytesOf(x) { return r[3] ? __strU8(String(x[2])) : __utf8(String(x[2])); }
  var got = __imgSize(bytesOf(r));
  if (!got && r[0] === 206) {
    r = __netGet('GET', u, '', '', 0);
    if (r && r[0] < 400) got = __imgSize(bytesOf(r));
  }
  return got;
}

// The natural size of an img from its file's header, remembered until its src changes.
function __natSize(el) {
  if (el.localName !== 'img') return [0, 0];
  var src = el.getAttribute('src');
  if (!src) return [0, 0];
  if (el._nat && el._nat.src === src) return el._nat.size;
  var a = /^data:/i.test(src) ? src : __abs(src), got = a === null ? null : __imgProbe(a);
  var size = got ? [got[0], got[1]] : [0, 0];
  Object.defineProperty(el, '_nat', {value: {src: src, size: size}, writable: true, configurable: true});
  return size;
}

// A small Intl for an engine that has none: the forms of Polish, English and German, neutral forms elsewhere.
(function (G) {
  'use strict';
  if (typeof G.Intl !== 'undefined') return;
  var MON_PL = ['stycznia', 'lutego', 'marca', 'kwietnia', 'maja', 'czerwca', 'lipca', 'sierpnia', 'wrzesnia',
    'pazdziernika', 'listopada', 'grudnia'];
  var MON_EN = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
    'November', 'December'];
  var DAY_PL = ['niedziela', 'poniedzialek', 'wtorek', 'sroda', 'czwartek', 'piatek', 'sobota'];
  var DAY_EN = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
  var NB = '\u00a0';
  function localeOf(l) {
    if (Array.isArray(l)) l = l[0];
    if (l === undefined || l === null || l === '') l = G.navigator && G.navigator.language;
    return l ? String(l) : 'pl-PL';
  }
  function langOf(loc) { return loc.split(/[-_]/)[0].toLowerCase(); }
  // Each constructor works with and without new.
  function ctor(name, init, proto) {
    var C = function (locales, options) {
      var self = this instanceof C ? this : Object.create(C.prototype);
      self._loc = localeOf(locales);
      self._lang = langOf(self._loc);
      self._o = options ? Object.assign({}, options) : {};
      if (init) init.call(self);
      return self;
    };
    Object.defineProperty(C, 'name', {value: name});
    for (var k in proto) Object.defineProperty(C.prototype, k, {value: proto[k], writable: true, configurable: true});
    if (!proto.resolvedOptions) {
      Object.defineProperty(C.prototype, 'resolvedOptions', {value: function () {
        return Object.assign({locale: this._loc}, this._o);
      }, writable: true, configurable: true});
    }
    C.supportedLocalesOf = function (l) { return l === undefined ? [] : Array.isArray(l) ? l.slice() : [l]; };
    return C;
  }
  function pad2(n) { return n < 10 ? '0' + n : String(n); }
  function joinParts(parts) { return parts.map(function (p) { return p.value; }).join(''); }

  var DateTimeFormat = ctor('DateTimeFormat', null, {
    formatToParts: function (date) {
      var o = this._o, lang = this._lang, en = lang === 'en';
      var d = date === undefined ? new Date() : new Date(date instanceof Date ? date.getTime() : date);
      if (isNaN(d.getTime())) throw new RangeError('Invalid time value');
      var utc = o.timeZone === 'UTC';
      var Y = utc ? d.getUTCFullYear() : d.getFullYear(), M = utc ? d.getUTCMonth() : d.getMonth(),
        D = utc ? d.getUTCDate() : d.getDate(), W = utc ? d.getUTCDay() : d.getDay(),
        h = utc ? d.getUTCHours() : d.getHours(), mi = utc ? d.getUTCMinutes() : d.getMinutes(),
        se = utc ? d.getUTCSeconds() : d.getSeconds();
      var ds = o.dateStyle, ts = o.timeStyle;
      var f = {year: o.year, month: o.month, day: o.day, weekday: o.weekday, hour: o.hour, minute: o.minute,
        second: o.second};
      if (!ds && !ts && !f.year && !f.month && !f.day && !f.weekday && !f.hour && !f.minute && !f.second)
        f.year = f.month = f.day = 'numeric';
      if (ds) { f.year = f.year || 'numeric'; f.month = f.month || 'numeric'; f.day = f.day || 'numeric'; }
      if (ts) { f.hour = f.hour || 'numeric'; f.minute = f.minute || 'numeric'; }
      var parts = [];
      function lit(v) { parts.push({type: 'literal', value: v}); }
      function put(type, v) {
        if (parts.length && parts[parts.length - 1].type !== 'literal') lit(' ');
        parts.push({type: type, value: String(v)});
      }
      var wd = f.weekday || (ds === 'full' ? 'long' : null), hasDate = f.year || f.month || f.day;
      if (wd) {
        var wn = (lang === 'pl' ? DAY_PL : DAY_EN)[W];
        put('weekday', wd === 'short' || wd === 'narrow' ? wn.slice(0, 3) : wn);
        if (hasDate) lit(', ');
      }
      var longForm = ds === 'long' || ds === 'full' || ds === 'medium' || f.month === 'long' || f.month === 'short';
      if (hasDate && longForm) {
        var mn = (lang === 'pl' ? MON_PL : MON_EN)[M];
        if (f.month === 'short' || ds === 'medium') mn = mn.slice(0, 3);
        if (en) {
          if (f.month) put('month', mn);
          if (f.day) put('day', D);
          if (f.year) { if (f.day || f.month) lit(', '); put('year', Y); }
        } else {
          if (f.day) put('day', D);
          if (f.month) put('month', mn);
          if (f.year) put('year', Y);
        }
      } else if (hasDate) {
        var sep = en ? '/' : lang === 'pl' || lang === 'de' || lang === 'ru' ? '.' : '-';
        var two = function (k) { return !en || f[k] === '2-digit' || ds === 'short'; };
        var yv = f.year === '2-digit' || (en && ds === 'short') ? pad2(Y % 100) : String(Y);
        var seq = en ? [['month', M + 1], ['day', D], ['year', yv]] : [['day', D], ['month', M + 1], ['year', yv]];
        var first = true;
        seq.forEach(function (x) {
          if (!f[x[0]]) return;
          if (!first) lit(sep);
          first = false;
          parts.push({type: x[0], value: x[0] === 'year' ? x[1] : two(x[0]) ? pad2(x[1]) : String(x[1])});
        });
      }
      if (f.hour || f.minute || f.second) {
        if (parts.length) lit(en ? ', ' : ' ');
        var h12 = o.hour12 !== undefined ? !!o.hour12 : en && this._loc !== 'en-GB';
        var hv = h12 ? (h % 12 || 12) : h;
        parts.push({type: 'hour', value: f.hour === '2-digit' || !h12 ? pad2(hv) : String(hv)});
        lit(':');
        parts.push({type: 'minute', value: pad2(mi)});
        if (f.second || ts === 'medium' || ts === 'long' || ts === 'full') {
          lit(':');
          parts.push({type: 'second', value: pad2(se)});
        }
        if (h12) { lit(' '); parts.push({type: 'dayPeriod', value: h < 12 ? 'AM' : 'PM'}); }
      }
      return parts;
    },
    format: function (d) { return joinParts(this.formatToParts(d)); },
    formatRange: function (a, b) { return this.format(a) + ' - ' + this.format(b); },
    resolvedOptions: function () {
      return Object.assign({locale: this._loc, calendar: 'gregory', numberingSystem: 'latn',
        timeZone: this._o.timeZone || 'Europe/Warsaw'}, this._o);
    }
  });

  var NumberFormat = ctor('NumberFormat', null, {
    formatToParts: function (n) {
      var o = this._o, lang = this._lang, en = lang === 'en', x = Number(n), parts = [];
      if (o.style === 'percent') x *= 100;
      if (!isFinite(x)) return [{type: isNaN(x) ? 'nan' : 'infinity', value: isNaN(x) ? 'NaN' : x > 0 ? '\u221e' : '-\u221e'}];
      var cur = o.style === 'currency', pct = o.style === 'percent';
      var max = o.maximumFractionDigits !== undefined ? +o.maximumFractionDigits : cur ? 2 : pct ? 0 : 3;
      var min = o.minimumFractionDigits !== undefined ? +o.minimumFractionDigits : cur ? 2 : 0;
      if (min > max) max = min;
      var neg = x < 0 || (x === 0 && 1 / x < 0 && false);
      var t = Math.abs(x).toFixed(Math.min(max, 100)), dot = t.indexOf('.');
      var ip = dot < 0 ? t : t.slice(0, dot), fp = dot < 0 ? '' : t.slice(dot + 1);
      while (fp.length > min && fp.charAt(fp.length - 1) === '0') fp = fp.slice(0, -1);
      if (neg && (+ip || +fp)) parts.push({type: 'minusSign', value: '-'});
      var code = o.currency ? String(o.currency).toUpperCase() : '';
      if (cur && en) parts.push({type: 'currency', value: code === 'USD' ? '$' : code === 'EUR' ? '\u20ac' : code});
      var grp = en ? ',' : lang === 'de' ? '.' : NB, dec = en ? '.' : ',';
      var group = o.useGrouping !== false && (lang !== 'pl' || ip.length >= 5);
      if (group && ip.length > 3) {
        var gs = [], k = ip.length % 3 || 3;
        gs.push(ip.slice(0, k));
        for (; k < ip.length; k += 3) gs.push(ip.slice(k, k + 3));
        gs.forEach(function (g, i) {
          if (i) parts.push({type: 'group', value: grp});
          parts.push({type: 'integer', value: g});
        });
      } else {
        parts.push({type: 'integer', value: ip});
      }
      if (fp) { parts.push({type: 'decimal', value: dec}); parts.push({type: 'fraction', value: fp}); }
      if (pct) {
        if (!en) parts.push({type: 'literal', value: NB});
        parts.push({type: 'percentSign', value: '%'});
      }
      if (cur && !en) {
        parts.push({type: 'literal', value: NB});
        parts.push({type: 'currency', value: code === 'PLN' ? 'z\u0142' : code === 'EUR' ? '\u20ac' : code});
      }
      return parts;
    },
    format: function (n) { return joinParts(this.formatToParts(n)); },
    resolvedOptions: function () {
      return Object.assign({locale: this._loc, numberingSystem: 'latn', style: 'decimal'}, this._o);
    }
  });
  // format is a bound getter on real engines: pages pass it around as a function.
  [DateTimeFormat, NumberFormat].forEach(function (C) {
    var fmt = C.prototype.format;
    Object.defineProperty(C.prototype, 'format', {get: function () { return fmt.bind(this); }, configurable: true});
  });

  var Collator = ctor('Collator', null, {
    compare: function (a, b) {
      a = String(a); b = String(b);
      var s = this._o.sensitivity;
      if (s === 'base' || s === 'accent') { a = a.toLowerCase(); b = b.toLowerCase(); }
      if (this._o.numeric) {
        var ma = /^\d+/.exec(a), mb = /^\d+/.exec(b);
        if (ma && mb && +ma[0] !== +mb[0]) return +ma[0] < +mb[0] ? -1 : 1;
      }
      return a.localeCompare(b);
    }
  });
  var PluralRules = ctor('PluralRules', null, {
    select: function (n) {
      var x = Math.abs(Number(n)), lang = this._lang;
      if (this._o.type === 'ordinal') {
        if (lang !== 'en') return 'other';
        var t = x % 100, u = x % 10;
        return u === 1 && t !== 11 ? 'one' : u === 2 && t !== 12 ? 'two' : u === 3 && t !== 13 ? 'few' : 'other';
      }
      if (lang === 'pl') {
        if (x === 1) return 'one';
        if (x !== Math.floor(x)) return 'other';
        var d = x % 10, h = x % 100;
        return d >= 2 && d <= 4 && !(h >= 12 && h <= 14) ? 'few' : 'many';
      }
      return x === 1 ? 'one' : 'other';
    }
  });
  var RelativeTimeFormat = ctor('RelativeTimeFormat', null, {
    format: function (v, unit) {
      var n = Number(v), u = String(unit).replace(/s$/, ''), a = Math.abs(n);
      if (this._lang === 'pl') return n < 0 ? a + ' ' + u + ' temu' : 'za ' + n + ' ' + u;
      var w = u + (a === 1 ? '' : 's');
      return n < 0 ? a + ' ' + w + ' ago' : 'in ' + n + ' ' + w;
    }
  });
  var ListFormat = ctor('ListFormat', null, {
    format: function (list) {
      var a = Array.from(list || [], String), or = this._o.type === 'disjunction', pl = this._lang === 'pl';
      if (a.length < 2) return a.join('');
      var last = or ? (pl ? ' lub ' : ' or ') : (pl ? ' i ' : ' and ');
      return a.slice(0, -1).join(', ') + last + a[a.length - 1];
    }
  });
  function Locale(tag) {
    var self = this instanceof Locale ? this : Object.create(Locale.prototype);
    var t = String(tag), p = t.split(/[-_]/);
    self.baseName = t;
    self.language = p[0].toLowerCase();
    self.region = p.length > 1 && /^[A-Za-z]{2}$|^\d{3}$/.test(p[p.length - 1]) ? p[p.length - 1].toUpperCase() :
      undefined;
    return self;
  }
  Locale.prototype.maximize = function () { return this; };
  Locale.prototype.minimize = function () { return this; };
  Locale.prototype.toString = function () { return this.baseName; };
  var DisplayNames = ctor('DisplayNames', null, {of: function (code) { return code; }});
  var Segmenter = ctor('Segmenter', null, {
    segment: function (text) {
      var s = String(text), out = [], i = 0;
      for (var ch of s) { out.push({segment: ch, index: i, input: s}); i += ch.length; }
      return out;
    }
  });
  G.Intl = {DateTimeFormat: DateTimeFormat, NumberFormat: NumberFormat, Collator: Collator, PluralRules: PluralRules,
    RelativeTimeFormat: RelativeTimeFormat, ListFormat: ListFormat, Locale: Locale, DisplayNames: DisplayNames,
    Segmenter: Segmenter, getCanonicalLocales: function (l) { return l === undefined ? [] : Array.isArray(l) ? l : [l]; },
    supportedValuesOf: function () { return []; }};
})(globalThis);

// ---- dynamic scripts and frames
// The text of a script or style sheet at an absolute address, or null: blob: and data: addresses from memory,
// others by a GET through the browser, answered with a status from 200 to 299.
function __fetchScript(url) {
  url = String(url);
  if (/^blob:/i.test(url)) return __blobText(url);
  if (/^data:/i.test(url)) {
    var c = url.indexOf(',');
    if (c < 0) return null;
    var meta = url.slice(5, c), data = url.slice(c + 1);
    if (/;\s*base64\s*$/i.test(meta)) {
      var bin;
      try { bin = __atobJs(decodeURIComponent(data)); } catch (e) { return null; }
      var t = __binUtf8(bin);
      return t === null ? bin : t;
    }
    try { return decodeURIComponent(data); } catch (e) { return data; }
  }
  var r = __netGet('GET', url);
  return r && r[0] >= 200 && r[0] <= 299 ? String(r[2]) : null;
}

// ---- classic scripts of other sites
// Run as browsers run them, without CORS, by the native: their text never becomes data page code could read, and
// what they throw reaches the page only as "Script error.". Modules, fetch and XMLHttpRequest stay under CORS.
function __otherScript(url) {
  return typeof __runClassic === 'function' && /^https?:/i.test(String(url)) && __crossOrigin(url);
}
// 1 ran, 0 not loaded, 2 threw (muted).
function __runOther(url, scope, proxy) { return scope ? __runClassic(String(url), scope, proxy) : __runClassic(String(url)); }

// The code editor's library replaced by a plain text area holding the code: pages that edit code keep
// working, and the browser returns the user's edits like any field's.
function __aceShim() {
  var G = globalThis;
  if (G.ace && typeof G.ace.edit === 'function') return;
  function noop() {}
  function inert() { return new Proxy({}, {get: function (t, k) { return k in t ? t[k] : noop; }}); }
  function Range(sr, sc, er, ec) {
    this.start = {row: sr, column: sc};
    this.end = {row: er, column: ec};
  }
  var editors = new WeakMap();
  function typed(ta, v) {
    ta.value = v;
    ta._dirty = 1;
  }
  function editor(el) {
    // Only a laid-out box gives the height; an estimate would shrink the editor to a line.
    var bx = __hk.box ? __hk.box(el) : null;
    var old = el.textContent.replace(/^\n/, ''), h = bx && !bx.est && bx.h > 0 ? bx.h : 300;
    var ta = document.createElement('textarea');
    ta.id = (el.id || 'ace') + '-korvane';
    ta.name = (el.id || 'ace') + '-korvane';
    ta.setAttribute('style', 'width:100%;height:' + h + 'px;font-family:monospace');
    ta.setAttribute('spellcheck', 'false');
    while (el.firstChild) el.removeChild(el.firstChild);
    el.appendChild(ta);
    typed(ta, old);
    var changes = [];
    function changed() { for (var i = 0; i < changes.length; i++) { try { changes[i]({}); } catch (e) { __uncaught(e); } } }
    ta.addEventListener('input', changed);
    var lines = function () { return ta.value.split('\n'); };
    var session = {
      getValue: function () { return ta.value; },
      setValue: function (v) { ed.setValue(v); },
      on: function (t, f) { ed.on(t, f); },
      getLength: function () { return lines().length; },
      getLine: function (n) { var l = lines(); return n >= 0 && n < l.length ? l[n] : ''; },
      getLines: function (a, b) { return lines().slice(a, b + 1); },
      getDocument: function () { return session; },
      selection: inert(), getSelection: function () { return session.selection; },
      getUndoManager: function () { return inert(); }, setUndoManager: noop,
      setAnnotations: noop, clearAnnotations: noop, getAnnotations: function () { return []; },
      foldAll: noop, unfold: noop, setMode: noop, getMode: function () { return inert(); },
      setUseWrapMode: noop, setTabSize: noop, setUseSoftTabs: noop, setOption: noop, setOptions: noop
    };
    session.doc = session;
    var ed = {
      getValue: function () { return ta.value; },
      setValue: function (v) { typed(ta, v === undefined || v === null ? '' : String(v)); changed(); return ta.value; },
      insert: function (t) { typed(ta, ta.value + String(t)); },
      on: function (t, f) { if ((t === 'change' || t === 'input') && typeof f === 'function') changes.push(f); },
      focus: function () { ta.focus(); },
      getOption: function () { return undefined; },
      getCopyText: function () { return ''; },
      getSelectedText: function () { return ''; },
      getCursorPosition: function () { return {row: 0, column: 0}; },
      container: el,
      textInput: {getElement: function () { return ta; }},
      session: session,
      getSession: function () { return session; },
      commands: inert(), renderer: inert(), keyBinding: inert(), selection: session.selection
    };
    return new Proxy(ed, {get: function (t, k) { return k in t ? t[k] : noop; }});
  }
  G.ace = {
    edit: function (x) {
      var el = x;
      if (typeof x === 'string') {
        el = document.getElementById(x);
        if (!el) { try { el = document.querySelector(x); } catch (e) { el = null; } }
      }
      if (!el || el.nodeType !== 1) throw new Error('ace.edit: brak elementu');
      var e = editors.get(el);
      if (!e) { e = editor(el); editors.set(el, e); }
      return e;
    },
    require: function (name) { return /range/i.test(String(name)) ? {Range: Range} : {}; },
    define: noop,
    config: {set: noop, get: noop, setModuleUrl: noop, loadModule: noop},
    version: 'Korvane',
    Range: Range
  };
}
// The native session runs the replacement as page code, in place of the library's file.
globalThis.__aceShim = __aceShim;

// Entries of a frame realm's copy of this script (set up by the frame code when it runs as one).
var __frameStartImpl = null, __frameMsgImpl = null, __frameTakeImpl = null, __frameOutImpl = null;
function __frameStart() { return __frameStartImpl ? __frameStartImpl() : 0; }
function __frameMsg(json, origin) { if (__frameMsgImpl) __frameMsgImpl(json, origin); }
function __frameTake() { return __frameTakeImpl ? __frameTakeImpl() : '[[], 0]'; }
function __frameOut() { return __frameOutImpl ? __frameOutImpl() : 'null'; }
// A frame's own background requests and sockets, pumped in its realm on the page's steps: twice the number still
// open, plus 1 when news reached the frame's handlers.
function __frameNet() {
  if (__FRAME === undefined) return 0;
  var seen = __netSeen;
  __pump('wsPump');
  __pump('axPump');
  return (__AX.size + __WS.size) * 2 + (__netSeen !== seen ? 1 : 0);
}
// What the page's frames still wait for, as the page's steps last saw it (the page stays live meanwhile).
var __xfNet = 0;
// The page's boxes of the frame's measured elements, in the frame's coordinates ("number x y w h sh" lines).
var __frameBx = null;
function __frameBoxes(text) { if (__FRAME !== undefined) __frameBx = String(text); }
// The browser's click or pointer path on the frame's box, in the frame's own coordinates (x below 0: no point).
function __frameFire(i, kind, x, path) {
  if (__FRAME === undefined) return '';
  var f = [];
  if (typeof x === 'string' && /^-?\d+(\.\d+)?,-?\d+(\.\d+)?$/.test(x)) f.push(['__kvxy', '', x, -1, 0]);
  if (typeof path === 'string' && path) f.push(['__kvmv', '', path, -1, 0]);
  return __fireImpl(+i, f, String(kind || 'click'));
}
