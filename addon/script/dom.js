// The document model: node records and the tree primitives every interface goes through, the forgiving HTML
// tree builder that makes the page's tree from its marked source, and the serialiser that gives the browser its
// HTML back with the markers it reads events and fields by.
var __N = [], __S = [], __DT = '', __cmut = 1, __tix = null, __ids = null, __gen = 0, __DUid = {}, __DUn = 0;
var __styEls = [];
// __hk: what later parts of the model hook into tree changes (ranges, iterators, custom elements, frames).
var __hk = {}, __outT = 0, __fromLive = 0, __vis = {}, __doc = null, __dom = null;
var __moN = 0, __moQ = [], __moF = 0, __moT = 0, __moC = 0;
var __fireImpl = null, __finishImpl = null, __parseXML = null, __cssCascade = null;
(function (G) {
  'use strict';
  var OP = Object.prototype.hasOwnProperty;
  var ceNames = Object.create(null), ceIface = null;
  function set(k) { var r = Object.create(null); for (var i = 0; i < k.length; i++) r[k[i]] = 1; return r; }
  var VOID = set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source',
    'track', 'wbr', 'keygen']);
  var RAW = set(['script', 'style', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript', 'plaintext']);
  var ESC = set(['textarea', 'title']);
  var PCLOSE = set(['address', 'article', 'aside', 'blockquote', 'details', 'dialog', 'div', 'dl', 'fieldset',
    'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'main',
    'menu', 'nav', 'ol', 'p', 'pre', 'section', 'table', 'ul']);
  var SCOPE = set(['table', 'td', 'th', 'html', 'body', 'template', 'button', 'object', 'marquee', 'applet']);
  var PSTOP = set(['div', 'li', 'section', 'article']);
  var CROSS = set(['td', 'th', 'tr', 'tbody', 'thead', 'tfoot', 'table']);
  var IMPLIED = {
    li: [set(['li']), set(['ul', 'ol', 'menu'])],
    dt: [set(['dt', 'dd']), set(['dl'])],
    dd: [set(['dt', 'dd']), set(['dl'])],
    option: [set(['option']), set(['select', 'datalist', 'optgroup'])],
    optgroup: [set(['option', 'optgroup']), set(['select'])],
    tr: [set(['tr', 'td', 'th']), set(['table', 'thead', 'tbody', 'tfoot'])],
    td: [set(['td', 'th']), set(['tr', 'table'])],
    th: [set(['td', 'th']), set(['tr', 'table'])],
    thead: [set(['tbody', 'thead', 'tfoot', 'tr', 'td', 'th']), set(['table'])],
    tbody: [set(['tbody', 'thead', 'tfoot', 'tr', 'td', 'th']), set(['table'])],
    tfoot: [set(['tbody', 'thead', 'tfoot', 'tr', 'td', 'th']), set(['table'])]
  };
  var ENT = {amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', copy: '\u00a9', reg: '\u00ae',
    trade: '\u2122', hellip: '\u2026', mdash: '\u2014', ndash: '\u2013', laquo: '\u00ab', raquo: '\u00bb',
    bull: '\u2022', middot: '\u00b7', euro: '\u20ac', deg: '\u00b0', times: '\u00d7', divide: '\u00f7',
    lsquo: '\u2018', rsquo: '\u2019', ldquo: '\u201c', rdquo: '\u201d', bdquo: '\u201e', sect: '\u00a7',
    para: '\u00b6', plusmn: '\u00b1', frac12: '\u00bd', shy: '\u00ad', larr: '\u2190', rarr: '\u2192',
    uarr: '\u2191', darr: '\u2193', thinsp: '\u2009', ensp: '\u2002', emsp: '\u2003', zwnj: '\u200c',
    zwj: '\u200d', cent: '\u00a2', pound: '\u00a3', yen: '\u00a5', iexcl: '\u00a1', iquest: '\u00bf',
    oacute: '\u00f3', Oacute: '\u00d3', auml: '\u00e4', ouml: '\u00f6', uuml: '\u00fc', Auml: '\u00c4',
    Ouml: '\u00d6', Uuml: '\u00dc', szlig: '\u00df', eacute: '\u00e9', egrave: '\u00e8', aacute: '\u00e1',
    agrave: '\u00e0', ccedil: '\u00e7'};

  // ---- DOMException
  var EXN = ['IndexSizeError', 'DOMStringSizeError', 'HierarchyRequestError', 'WrongDocumentError',
    'InvalidCharacterError', 'NoDataAllowedError', 'NoModificationAllowedError', 'NotFoundError',
    'NotSupportedError', 'InUseAttributeError', 'InvalidStateError', 'SyntaxError', 'InvalidModificationError',
    'NamespaceError', 'InvalidAccessError', 'ValidationError', 'TypeMismatchError', 'SecurityError',
    'NetworkError', 'AbortError', 'URLMismatchError', 'QuotaExceededError', 'TimeoutError',
    'InvalidNodeTypeError', 'DataCloneError'];
  var EXC = ['INDEX_SIZE_ERR', 'DOMSTRING_SIZE_ERR', 'HIERARCHY_REQUEST_ERR', 'WRONG_DOCUMENT_ERR',
    'INVALID_CHARACTER_ERR', 'NO_DATA_ALLOWED_ERR', 'NO_MODIFICATION_ALLOWED_ERR', 'NOT_FOUND_ERR',
    'NOT_SUPPORTED_ERR', 'INUSE_ATTRIBUTE_ERR', 'INVALID_STATE_ERR', 'SYNTAX_ERR', 'INVALID_MODIFICATION_ERR',
    'NAMESPACE_ERR', 'INVALID_ACCESS_ERR', 'VALIDATION_ERR', 'TYPE_MISMATCH_ERR', 'SECURITY_ERR',
    'NETWORK_ERR', 'ABORT_ERR', 'URL_MISMATCH_ERR', 'QUOTA_EXCEEDED_ERR', 'TIMEOUT_ERR',
    'INVALID_NODE_TYPE_ERR', 'DATA_CLONE_ERR'];
  function DOMException(message, name) {
    var e = new Error(message === undefined ? '' : String(message));
    Object.setPrototypeOf(e, new.target ? new.target.prototype : DOMException.prototype);
    var n = name === undefined ? 'Error' : String(name);
    Object.defineProperty(e, 'name', {value: n, writable: true, configurable: true});
    Object.defineProperty(e, 'code', {value: EXN.indexOf(n) + 1, configurable: true});
    return e;
  }
  DOMException.prototype = Object.create(Error.prototype);
  Object.defineProperty(DOMException.prototype, 'constructor', {value: DOMException, writable: true,
    configurable: true});
  for (var xi = 0; xi < EXC.length; xi++) {
    DOMException[EXC[xi]] = xi + 1;
    DOMException.prototype[EXC[xi]] = xi + 1;
  }
  function fail(name) { return DOMException(name, name); }
  __fail = function (message, name) { return DOMException(message, name); };

  // ---- prototypes
  function def(proto, name, get, setf) {
    Object.defineProperty(proto, name, {get: get, set: setf, configurable: true, enumerable: true});
  }
  function methods(proto, m) {
    for (var k in m) Object.defineProperty(proto, k, {value: m[k], writable: true, configurable: true});
  }
  function illegal() { throw new TypeError('Illegal constructor'); }
  function EventTarget() {}
  function Node() { illegal(); }
  Node.prototype = Object.create(EventTarget.prototype);
  function CharacterData() { illegal(); }
  CharacterData.prototype = Object.create(Node.prototype);
  function Text(data) { return mkText(null, data === undefined ? '' : String(data)); }
  Text.prototype = Object.create(CharacterData.prototype);
  function Comment(data) { return mkComment(data === undefined ? '' : String(data)); }
  Comment.prototype = Object.create(CharacterData.prototype);
  function DocumentType() { illegal(); }
  DocumentType.prototype = Object.create(Node.prototype);
  function DocumentFragment() { return mkFrag(); }
  DocumentFragment.prototype = Object.create(Node.prototype);
  function Element() { illegal(); }
  Element.prototype = Object.create(Node.prototype);
  function HTMLElement() { illegal(); }
  HTMLElement.prototype = Object.create(Element.prototype);
  function Document() { return mkDoc(true); }
  Document.prototype = Object.create(Node.prototype);
  [EventTarget, Node, CharacterData, Text, Comment, DocumentType, DocumentFragment, Element, HTMLElement,
    Document].forEach(function (c) {
    Object.defineProperty(c.prototype, 'constructor', {value: c, writable: true, configurable: true});
  });
  var K = {ELEMENT_NODE: 1, ATTRIBUTE_NODE: 2, TEXT_NODE: 3, CDATA_SECTION_NODE: 4, COMMENT_NODE: 8,
    DOCUMENT_NODE: 9, DOCUMENT_TYPE_NODE: 10, DOCUMENT_FRAGMENT_NODE: 11, DOCUMENT_POSITION_DISCONNECTED: 1,
    DOCUMENT_POSITION_PRECEDING: 2, DOCUMENT_POSITION_FOLLOWING: 4, DOCUMENT_POSITION_CONTAINS: 8,
    DOCUMENT_POSITION_CONTAINED_BY: 16};
  for (var kk in K) { Node[kk] = K[kk]; Node.prototype[kk] = K[kk]; }

  // Raw node makers: records with the model's fields, prototypes set by their constructors.
  function TextN(r, d) { this._p = null; this._c = null; this._r = r; this._d = d; }
  TextN.prototype = Text.prototype;
  function CommentN(d) { this._p = null; this._c = null; this._r = d; this._d = d; }
  CommentN.prototype = Comment.prototype;
  function ElN(name) { this._p = null; this._c = null; this.localName = name; this._a = Object.create(null);
    this._an = null; }
  ElN.prototype = HTMLElement.prototype;
  function FragN() { this._p = null; this._c = null; }
  FragN.prototype = DocumentFragment.prototype;
  function DocN() { this._p = null; this._c = null; }
  DocN.prototype = Document.prototype;
  function TypeN(n, p, s) { this._p = null; this._c = null; this.name = n; this.publicId = p; this.systemId = s; }
  TypeN.prototype = DocumentType.prototype;
  function mkText(r, d) { return new TextN(r, d); }
  function mkComment(d) { return new CommentN(d); }
  function mkEl(name) { var e = new ElN(name); if (name === 'style') __styEls.push(e); return e; }
  function mkFrag() { return new FragN(); }
  // An auxiliary document gets its own html, head and body.
  function mkDoc(aux) {
    var d = new DocN();
    if (aux) {
      var h = mkEl('html');
      rawAppend(d, h);
      rawAppend(h, mkEl('head'));
      rawAppend(h, mkEl('body'));
    }
    return d;
  }
  function kids(n) { return n._c || (n._c = []); }
  function rawAppend(p, n) { n._p = p; kids(p).push(n); }

  // ---- mutation counters
  function mut() { __mut++; __cmut++; __ids = null; }
  function tixValid() { return __tix !== null && __tix.m === __mut; }
  function mutA() { var v = tixValid(); mut(); if (v) __tix.m = __mut; }
  function mutN() { var v = tixValid(); __mut++; if (v) __tix.m = __mut; }

  function rootOf(n) {
    for (;;) {
      while (n._p) n = n._p;
      if (n._host) n = n._host; else return n;
    }
  }
  function treeRoot(n) { while (n._p) n = n._p; return n; }
  function chain(n) { var a = []; for (; n; n = n._p) a.push(n); return a.reverse(); }
  // Document order of two nodes of one tree, from their ancestor chains: negative when a comes first.
  function order(a, b) {
    if (a === b) return 0;
    var ca = chain(a), cb = chain(b), i = 0;
    if (ca[0] !== cb[0]) return 0;
    while (i < ca.length && i < cb.length && ca[i] === cb[i]) i++;
    if (i === ca.length) return -1;
    if (i === cb.length) return 1;
    var sib = ca[i - 1]._c;
    return sib.indexOf(ca[i]) < sib.indexOf(cb[i]) ? -1 : 1;
  }
  function contains(a, b) { for (; b; b = b._p) if (b === a) return true; return false; }
  // Calls fn for every element of the subtree in document order, without recursion.
  function eachEl(root, fn) {
    var st = [root];
    while (st.length) {
      var n = st.pop();
      if (n.nodeType === 1) fn(n);
      var c = n._c;
      if (c) for (var i = c.length - 1; i >= 0; i--) st.push(c[i]);
    }
  }

  // ---- tag index
  function tixFor(doc) {
    if (!tixValid() || __tix.d !== doc) __tix = {d: doc, m: __mut, t: Object.create(null)};
    return __tix;
  }
  function tagList(doc, tag) {
    var x = tixFor(doc), l = x.t[tag];
    if (!l) {
      l = x.t[tag] = [];
      var all = tag === '*';
      eachEl(doc, function (e) { if (all || e.localName === tag) l.push(e); });
    }
    return l;
  }
  function ixPlace(l, e) {
    var n = l.length;
    if (!n || order(l[n - 1], e) < 0) { l.push(e); return; }
    var lo = 0, hi = n;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (order(l[mid], e) < 0) lo = mid + 1; else hi = mid; }
    l.splice(lo, 0, e);
  }
  function ixDrop(l, e) {
    var lo = 0, hi = l.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (order(l[mid], e) < 0) lo = mid + 1; else hi = mid; }
    if (l[lo] === e) l.splice(lo, 1);
    else { var i = l.indexOf(e); if (i >= 0) l.splice(i, 1); }
  }
  function ixEach(n, fn) {
    var t = __tix.t, all = t['*'];
    eachEl(n, function (e) { var l = t[e.localName]; if (l) fn(l, e); if (all) fn(all, e); });
  }

  // ---- mutation records
  function MutationRecord() { illegal(); }
  function rec(type, target, o) {
    if (!__moN) return;
    var sel = [];
    for (var n = target; n; n = n._p) {
      var regs = n._mo;
      if (!regs) continue;
      for (var i = 0; i < regs.length; i++) {
        var r = regs[i], op = r.opt;
        if (n !== target && !op.subtree) continue;
        var want;
        if (type === 'childList') want = op.childList;
        else if (type === 'attributes') want = op.attributes && (!op.attributeFilter ||
          op.attributeFilter.indexOf(o.name) >= 0);
        else want = op.characterData;
        if (!want) continue;
        var old = type === 'attributes' ? op.attributeOldValue : op.characterDataOldValue;
        var k = sel.indexOf(r.ob);
        if (k < 0) { sel.push(r.ob); sel.push(!!old); } else if (old) sel[k + 1] = true;
      }
    }
    for (var j = 0; j < sel.length; j += 2) {
      var ob = sel[j], m = Object.create(MutationRecord.prototype);
      m.type = type; m.target = target;
      m.addedNodes = o.add || []; m.removedNodes = o.rem || [];
      m.previousSibling = o.prev || null; m.nextSibling = o.next || null;
      m.attributeName = type === 'attributes' ? o.name : null; m.attributeNamespace = null;
      m.oldValue = sel[j + 1] && o.old !== undefined ? o.old : null;
      ob._q.push(m);
      if (__moQ.indexOf(ob) < 0) {
        __moQ.push(ob);
        if (__moQ.length === 1) Promise.resolve().then(moFlush);
      }
    }
  }
  function moFlush() {
    if (!__moT) {
      __moT = 1;
      // Only a turn that finds no observer waiting ends the run of flushes: the add-on runs a bounded number
      // of jobs between timer turns, so a self-feeding observer would otherwise never reach the cut.
      __addTimer(function () { __moT = 0; if (!__moQ.length) __moF = 0; }, 0, null, false);
    }
    // An observer that changes the tree on every call would loop forever: cut it.
    if (++__moF > 5000) {
      for (var i = 0; i < __moQ.length; i++) __moQ[i]._q = [];
      __moQ = [];
      return;
    }
    // Observers are told in the order they were made.
    var q = __moQ.sort(function (x, y) { return x._n - y._n; });
    __moQ = [];
    for (var j = 0; j < q.length; j++) {
      var ob = q[j], rs = ob._q;
      ob._q = [];
      if (!rs.length) continue;
      try { ob._cb.call(ob, rs, ob); } catch (e) { report(e); }
    }
  }
  function report(e) {
    if (typeof G.reportError === 'function') G.reportError(e); else __msg.push('JS: ' + e);
  }
  function MutationObserver(cb) {
    if (typeof cb !== 'function')
      throw new TypeError("Failed to construct 'MutationObserver': parameter 1 is not of type 'Function'.");
    this._cb = cb; this._q = []; this._t = []; this._n = ++__moC;
  }
  methods(MutationObserver.prototype, {
    observe: function (t, o) {
      if (!t || typeof t.nodeType !== 'number')
        throw new TypeError("Failed to execute 'observe' on 'MutationObserver': parameter 1 is not of type 'Node'.");
      o = o || {};
      var op = {childList: !!o.childList, subtree: !!o.subtree, attributeOldValue: !!o.attributeOldValue,
        characterDataOldValue: !!o.characterDataOldValue,
        attributeFilter: o.attributeFilter ? Array.prototype.map.call(o.attributeFilter, String) : null};
      op.attributes = o.attributes === undefined ? !!(o.attributeOldValue || o.attributeFilter) : !!o.attributes;
      op.characterData = o.characterData === undefined ? !!o.characterDataOldValue : !!o.characterData;
      if (!op.childList && !op.attributes && !op.characterData)
        throw new TypeError("Failed to execute 'observe' on 'MutationObserver': The options object must set at " +
          "least one of 'attributes', 'characterData', or 'childList' to true.");
      var regs = t._mo || (t._mo = []);
      for (var i = 0; i < regs.length; i++) if (regs[i].ob === this) { regs[i].opt = op; return; }
      regs.push({ob: this, opt: op});
      this._t.push(t);
      __moN++;
    },
    disconnect: function () {
      for (var i = 0; i < this._t.length; i++) {
        var regs = this._t[i]._mo;
        for (var j = regs.length - 1; j >= 0; j--) if (regs[j].ob === this) { regs.splice(j, 1); __moN--; }
      }
      this._t = [];
      this._q = [];
    },
    takeRecords: function () { var r = this._q; this._q = []; return r; }
  });

  // ---- listeners (event dispatch itself belongs to the event model)
  methods(EventTarget.prototype, {
    addEventListener: function (type, fn, opt) {
      if (!fn) return;
      var self = this == null || this === G ? __win : this;
      var cap = typeof opt === 'boolean' ? opt : !!(opt && opt.capture);
      var once = !!(opt && typeof opt === 'object' && opt.once);
      var l = self._l || (self._l = {}), list = l[type] || (l[type] = []);
      for (var i = 0; i < list.length; i++) if (list[i].f === fn && list[i].c === cap) return;
      list.push({f: fn, c: cap, o: once});
      if (KIND[type]) mutN();
      if (MOVES.test(type)) wantMoves(self);
      // In another site's frame every element with a listener is measured, so the frame's offsets are true.
      else if (__FRAME !== undefined && self && self.nodeType === 1 && __hk.bxNum) {
        try { __hk.bxNum(self); } catch (e) { __err(e); }
      }
    },
    removeEventListener: function (type, fn, opt) {
      var self = this == null || this === G ? __win : this;
      var cap = typeof opt === 'boolean' ? opt : !!(opt && opt.capture);
      var list = self._l && self._l[type];
      if (!list) return;
      for (var i = 0; i < list.length; i++) if (list[i].f === fn && list[i].c === cap) { list.splice(i, 1); break; }
      if (KIND[type]) mutN();
    },
    dispatchEvent: function (ev) { return __dispatch(this == null ? G : this, ev); }
  });

  // ---- tree primitives
  // Inserts node (a fragment's children) into parent at position; everything is checked before anything moves.
  function adopt(par, node, pos) {
    var list = node.nodeType === 11 ? (node._c ? node._c.slice() : []) : [node];
    for (var i = 0; i < list.length; i++) {
      var n = list[i];
      if (n.nodeType === 9 || (n._c && contains(n, par)) || n === par) throw fail('HierarchyRequestError');
    }
    if (par.nodeType === 9) {
      var els = 0;
      for (i = 0; i < list.length; i++) {
        if (list[i].nodeType === 3) throw fail('HierarchyRequestError');
        if (list[i].nodeType === 1) els++;
      }
      if (els > 1) throw fail('HierarchyRequestError');
      var pc = par._c || [];
      if (els) for (i = 0; i < pc.length; i++) if (pc[i].nodeType === 1 && list.indexOf(pc[i]) < 0)
        throw fail('HierarchyRequestError');
    }
    var tv = tixValid(), m0 = __mut, inIx = false;
    if (tv) {
      inIx = rootOf(par) === __tix.d;
      for (i = 0; i < list.length; i++) if (rootOf(list[i]) === __tix.d) ixEach(list[i], ixDrop);
    }
    var c = kids(par);
    for (i = 0; i < list.length; i++) {
      n = list[i];
      if (n._p) {
        if (n._p === par && pos !== undefined) { var at = c.indexOf(n); if (at < pos) pos--; }
        detach(n);
      }
    }
    if (node.nodeType === 11 && node._c) node._c.length = 0;
    if (pos === undefined || pos > c.length) pos = c.length;
    if (__hk.rngIns) __hk.rngIns(par, pos, list.length);
    for (i = 0; i < list.length; i++) {
      n = list[i];
      n._p = par;
      if (n._od && n._od._inert) n._od = null;
    }
    if (pos === c.length) for (i = 0; i < list.length; i++) c.push(list[i]);
    else c.splice.apply(c, [pos, 0].concat(list));
    if (list.length) rec('childList', par, {add: list, prev: c[pos - 1], next: c[pos + list.length]});
    mut();
    if (tv && __mut === m0 + 1) {
      if (inIx) for (i = 0; i < list.length; i++) ixEach(list[i], ixPlace);
      __tix.m = __mut;
    }
    if (__hk.inserted) for (i = 0; i < list.length; i++) __hk.inserted(list[i]);
    return node;
  }
  function detach(n) {
    var p = n._p;
    if (!p) return;
    var c = p._c, i = c[0] === n ? 0 : c.indexOf(n);
    if (__hk.rngDel) __hk.rngDel(n, p, i);
    rec('childList', p, {rem: [n], prev: c[i - 1], next: c[i + 1]});
    c.splice(i, 1);
    n._p = null;
    if (__hk.removed) __hk.removed(n, p);
  }
  function remove(p, n) {
    if (!n || n._p !== p) throw fail('NotFoundError');
    var tv = tixValid(), m0 = __mut;
    if (tv && rootOf(p) === __tix.d) ixEach(n, ixDrop);
    detach(n);
    mut();
    if (tv && __mut === m0 + 1) __tix.m = __mut;
    return n;
  }
  function removeAll(p) {
    var c = p._c;
    if (!c || !c.length) return;
    var tv = tixValid(), m0 = __mut, gone = c.slice();
    if (tv && rootOf(p) === __tix.d) for (var i = 0; i < gone.length; i++) ixEach(gone[i], ixDrop);
    if (__hk.rngDel) for (i = gone.length - 1; i >= 0; i--) __hk.rngDel(gone[i], p, i);
    c.length = 0;
    for (i = 0; i < gone.length; i++) gone[i]._p = null;
    rec('childList', p, {rem: gone});
    mut();
    if (tv && __mut === m0 + 1) __tix.m = __mut;
    if (__hk.removed) for (i = 0; i < gone.length; i++) __hk.removed(gone[i], p);
  }
  // All children give way to node (a fragment's children, or nothing): one childList record for both.
  function replaceKids(p, node) {
    var gone = p._c ? p._c.slice() : [], add = node ? (node.nodeType === 11 ? kids(node).slice() : [node]) : [];
    var q = __moN;
    __moN = 0;
    try {
      removeAll(p);
      if (node) adopt(p, node);
    } finally {
      __moN = q;
    }
    if (gone.length || add.length) rec('childList', p, {add: add, rem: gone});
  }
  function toNode(v) { return v instanceof Node ? v : mkText(null, String(v)); }
  function nodesOf(args) {
    if (args.length === 1) return toNode(args[0]);
    var f = mkFrag();
    for (var i = 0; i < args.length; i++) rawAppend(f, toNode(args[i]));
    return f;
  }
  function need(n) {
    if (!(n instanceof Node))
      throw new TypeError("Failed to execute on 'Node': parameter 1 is not of type 'Node'.");
    return n;
  }

  // ---- text
  function dataOf(n) {
    if (n._d === null) n._d = dec(n._r);
    return n._d;
  }
  function setData(n, v) {
    var old = dataOf(n);
    n._d = v === null || v === undefined ? '' : String(v);
    n._r = null;
    rec('characterData', n, {old: old});
    mutA();
  }
  function textOf(n) {
    if (n.nodeType === 3 || n.nodeType === 8) return dataOf(n);
    var out = '', st = [n];
    while (st.length) {
      var x = st.pop();
      if (x.nodeType === 3) { out += dataOf(x); continue; }
      var c = x._c;
      if (c) for (var i = c.length - 1; i >= 0; i--) st.push(c[i]);
    }
    return out;
  }

  // ---- Node members
  def(Node.prototype, 'parentNode', function () { return this._p; });
  def(Node.prototype, 'parentElement', function () { var p = this._p; return p && p.nodeType === 1 ? p : null; });
  def(Node.prototype, 'childNodes', function () { return kids(this); });
  def(Node.prototype, 'firstChild', function () { var c = this._c; return c && c.length ? c[0] : null; });
  def(Node.prototype, 'lastChild', function () { var c = this._c; return c && c.length ? c[c.length - 1] : null; });
  def(Node.prototype, 'nextSibling', function () {
    var p = this._p; if (!p) return null; var c = p._c, i = c.indexOf(this); return c[i + 1] || null;
  });
  def(Node.prototype, 'previousSibling', function () {
    var p = this._p; if (!p) return null; var c = p._c, i = c.indexOf(this); return i > 0 ? c[i - 1] : null;
  });
  def(Node.prototype, 'ownerDocument', function () {
    if (this.nodeType === 9) return null;
    if (this._od) return this._od;
    var r = rootOf(this);
    if (r.nodeType === 9) return r;
    return r._od || __doc;
  });
  def(Node.prototype, 'isConnected', function () { return rootOf(this).nodeType === 9; });
  def(Node.prototype, 'nodeValue', function () {
    var t = this.nodeType; return t === 3 || t === 8 ? dataOf(this) : null;
  }, function (v) { var t = this.nodeType; if (t === 3 || t === 8) setData(this, v); });
  def(Node.prototype, 'textContent', function () {
    var t = this.nodeType; return t === 9 || t === 10 ? null : textOf(this);
  }, function (v) {
    var t = this.nodeType;
    if (t === 3 || t === 8) { setData(this, v); return; }
    if (t === 9 || t === 10) return;
    replaceKids(this, v === null || v === undefined || v === '' ? null : mkText(null, String(v)));
  });
  methods(Node.prototype, {
    hasChildNodes: function () { return !!(this._c && this._c.length); },
    getRootNode: function () { return treeRoot(this); },
    contains: function (o) { return !!o && contains(this, o); },
    compareDocumentPosition: function (o) {
      if (o === this) return 0;
      if (contains(this, o)) return 20;
      if (contains(o, this)) return 10;
      if (treeRoot(this) !== treeRoot(o)) return 1;
      return order(o, this) < 0 ? 2 : 4;
    },
    isSameNode: function (o) { return o === this; },
    isEqualNode: function (o) {
      return !!o && o.nodeType === this.nodeType && ser(o, 0) === ser(this, 0) && o.nodeName === this.nodeName;
    },
    normalize: function () {},
    cloneNode: function (deep) { return clone(this, !!deep); },
    appendChild: function (n) { return adopt(this, need(n)); },
    insertBefore: function (n, ref) {
      need(n);
      if (ref === null || ref === undefined) return adopt(this, n);
      if (ref === n) return n;
      if (ref._p !== this) throw fail('NotFoundError');
      return adopt(this, n, this._c.indexOf(ref));
    },
    removeChild: function (n) { return remove(this, n); },
    replaceChild: function (n, old) {
      need(n);
      if (!old || old._p !== this) throw fail('NotFoundError');
      if (n === old) return old;
      // One record names both sides of the exchange, as observers expect.
      var add = n.nodeType === 11 ? kids(n).slice() : [n], q = __moN;
      __moN = 0;
      try {
        adopt(this, n, this._c.indexOf(old));
        remove(this, old);
      } finally {
        __moN = q;
      }
      var c = this._c, at = c.indexOf(add[0]);
      rec('childList', this, {add: add, rem: [old], prev: c[at - 1], next: c[at + add.length]});
      return old;
    }
  });
  // A copy; defined custom elements in it are upgraded once it is whole.
  function clone(n, deep) {
    var r = copyOf(n, deep);
    if (r && __hk.upgradeTree) __hk.upgradeTree(r);
    return r;
  }
  function copyOf(n, deep) {
    var t = n.nodeType, r;
    if (t === 3) r = mkText(n._r, n._d);
    else if (t === 8) r = mkComment(dataOf(n));
    else if (t === 1) {
      r = mkEl(n.localName);
      for (var k in n._a) r._a[k] = n._a[k];
      if (n._an) { r._an = {}; for (k in n._an) r._an[k] = n._an[k]; }
      if (n._sa) { r._sa = {}; for (k in n._sa) r._sa[k] = n._sa[k]; }
      if (n._ns) { r._ns = n._ns; r._qn = n._qn; }
      if (n._val !== undefined) r._val = n._val;
      if (n._chk !== undefined) r._chk = n._chk;
      if (n._tc) { r._tc = copyOf(n._tc, true); r._tc._od = n._tc._od; }
    } else if (t === 11) r = mkFrag();
    else return null;
    if (deep && n._c) {
      // Iterative copy so that deep trees clone as well as shallow ones.
      var st = [[n, r]];
      while (st.length) {
        var pr = st.pop(), src = pr[0]._c, dst = pr[1];
        if (!src) continue;
        for (var i = 0; i < src.length; i++) {
          var c = copyOf(src[i], false);
          if (!c) continue;
          rawAppend(dst, c);
          if (src[i]._c && src[i]._c.length) st.push([src[i], c]);
        }
      }
    }
    if (n._od) r._od = n._od;
    return r;
  }

  // ---- kinds
  Object.defineProperty(TextN.prototype, 'nodeType', {value: 3, configurable: true});
  def(Text.prototype, 'nodeName', function () { return '#text'; });
  def(Comment.prototype, 'nodeType', function () { return 8; });
  def(Comment.prototype, 'nodeName', function () { return '#comment'; });
  def(Element.prototype, 'nodeType', function () { return 1; });
  def(Document.prototype, 'nodeType', function () { return 9; });
  def(Document.prototype, 'nodeName', function () { return '#document'; });
  def(DocumentType.prototype, 'nodeType', function () { return 10; });
  def(DocumentType.prototype, 'nodeName', function () { return this.name; });
  def(DocumentFragment.prototype, 'nodeType', function () { return 11; });
  def(DocumentFragment.prototype, 'nodeName', function () { return '#document-fragment'; });
  def(Text.prototype, 'wholeText', function () { return dataOf(this); });
  def(CharacterData.prototype, 'data', function () { return dataOf(this); }, function (v) { setData(this, v); });
  def(CharacterData.prototype, 'length', function () { return dataOf(this).length; });
  function sibEl(n, d) {
    var p = n._p; if (!p) return null;
    var c = p._c;
    for (var i = c.indexOf(n) + d; i >= 0 && i < c.length; i += d) if (c[i].nodeType === 1) return c[i];
    return null;
  }
  var childMembers = {
    remove: function () { if (this._p) remove(this._p, this); },
    before: function () {
      var p = this._p; if (!p) return; var n = nodesOf(arguments); adopt(p, n, p._c.indexOf(this));
    },
    after: function () {
      var p = this._p; if (!p) return; var n = nodesOf(arguments); adopt(p, n, p._c.indexOf(this) + 1);
    },
    replaceWith: function () {
      var p = this._p; if (!p) return; var n = nodesOf(arguments);
      adopt(p, n, p._c.indexOf(this));
      if (this._p === p) remove(p, this);
    }
  };
  methods(CharacterData.prototype, childMembers);
  methods(Element.prototype, childMembers);
  def(CharacterData.prototype, 'nextElementSibling', function () { return sibEl(this, 1); });
  def(CharacterData.prototype, 'previousElementSibling', function () { return sibEl(this, -1); });
  function edit(n, off, count, text) {
    var d = dataOf(n);
    off = off >>> 0;
    if (off > d.length) throw fail('IndexSizeError');
    count = Math.min(count >>> 0, d.length - off);
    if (__hk.rngText) __hk.rngText(n, off, count, text.length);
    setData(n, d.slice(0, off) + text + d.slice(off + count));
  }
  methods(CharacterData.prototype, {
    appendData: function (t) { edit(this, dataOf(this).length, 0, String(t)); },
    insertData: function (o, t) { edit(this, o, 0, String(t)); },
    deleteData: function (o, c) { edit(this, o, c, ''); },
    replaceData: function (o, c, t) { edit(this, o, c, String(t)); },
    substringData: function (o, c) {
      var d = dataOf(this); o = o >>> 0;
      if (o > d.length) throw fail('IndexSizeError');
      return d.substr(o, c >>> 0);
    }
  });
  methods(Text.prototype, {
    splitText: function (off) {
      var d = dataOf(this); off = off >>> 0;
      if (off > d.length) throw fail('IndexSizeError');
      var t = mkText(null, d.slice(off));
      setData(this, d.slice(0, off));
      if (this._p) adopt(this._p, t, this._p._c.indexOf(this) + 1);
      if (__hk.rngSplit) __hk.rngSplit(this, t, off);
      return t;
    }
  });

  // ---- Element basics
  def(Element.prototype, 'nodeName', function () { return this._qn || this.localName.toUpperCase(); });
  def(Element.prototype, 'tagName', function () { return this._qn || this.localName.toUpperCase(); });
  function attrKey(e, n) { n = String(n); return e._ns ? n : n.toLowerCase(); }
  function setAttr(e, k, v, spell) {
    var old = OP.call(e._a, k) ? e._a[k] : null;
    e._a[k] = v;
    if (spell && spell !== k) { (e._an || (e._an = {}))[k] = spell; (e._sa || (e._sa = {}))[k] = spell; }
    else if (e._sa) delete e._sa[k];
    // A new on... attribute is the handler again, in place of a property set before.
    if (e._on && k.charCodeAt(0) === 111 && k.charCodeAt(1) === 110) delete e._on[k.slice(2)];
    attrHook(e, k);
    rec('attributes', e, {name: k, old: old});
    mutA();
    if (e._ce) __hk.ceAttr(e, k, old);
  }
  methods(Element.prototype, {
    getAttribute: function (n) { var k = attrKey(this, n); return OP.call(this._a, k) ? this._a[k] : null; },
    hasAttribute: function (n) { return OP.call(this._a, attrKey(this, n)); },
    setAttribute: function (n, v) {
      var k = attrKey(this, n);
      if (!/^[^\s"'>\/=\0]+$/.test(k)) throw fail('InvalidCharacterError');
      setAttr(this, k, String(v), String(n));
    },
    removeAttribute: function (n) {
      var k = attrKey(this, n);
      if (!OP.call(this._a, k)) return;
      var old = this._a[k];
      delete this._a[k];
      if (this._an) delete this._an[k];
      if (this._sa) delete this._sa[k];
      attrHook(this, k);
      rec('attributes', this, {name: k, old: old});
      mutA();
      if (this._ce) __hk.ceAttr(this, k, old);
    },
    getAttributeNames: function () { return Object.keys(this._a); },
    hasAttributes: function () { for (var k in this._a) return true; return false; },
    getElementsByTagName: function (t) { return byTag(this, t); }
  });
  function strAttr(name) {
    def(Element.prototype, name === 'class' ? 'className' : name, function () {
      var v = this._a[name]; return v === undefined ? '' : v;
    }, function (v) { setAttr(this, name, String(v)); });
  }
  strAttr('id');
  strAttr('class');
  def(Element.prototype, 'children', function () {
    var r = [], c = this._c; if (c) for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1) r.push(c[i]);
    return r;
  });
  def(Element.prototype, 'innerHTML', function () { return serKids(this, 0); }, function (v) {
    replaceKids(this, markupFor(this, v === null ? '' : String(v), this.localName));
  });
  def(Element.prototype, 'outerHTML', function () { return ser(this, 0); }, function (v) {
    var p = this._p;
    if (!p) return;
    if (p.nodeType === 9) throw fail('NoModificationAllowedError');
    var f = markupFor(p, String(v), p.nodeType === 1 ? p.localName : 'body');
    adopt(p, f, p._c.indexOf(this));
    remove(p, this);
  });
  def(Element.prototype, 'nextElementSibling', function () { return sibEl(this, 1); });
  def(Element.prototype, 'previousElementSibling', function () { return sibEl(this, -1); });
  // A getter-only member of an element becomes the element's own data property when a script assigns it.
  function ownSetters(proto) {
    Object.getOwnPropertyNames(proto).forEach(function (k) {
      var d = Object.getOwnPropertyDescriptor(proto, k);
      if (d.get && !d.set) {
        d.set = function (v) {
          Object.defineProperty(this, k, {value: v, writable: true, enumerable: true, configurable: true});
        };
        Object.defineProperty(proto, k, d);
      }
    });
  }
  function byTag(root, t) {
    t = String(t).toLowerCase();
    var d = rootOf(root), l;
    if (d === __doc) {
      l = tagList(d, t);
      if (root === d) return named(l.slice());
      var r = [];
      for (var i = 0; i < l.length; i++) if (l[i] !== root && contains(root, l[i])) r.push(l[i]);
      return named(r);
    }
    l = [];
    eachEl(root, function (e) { if (e !== root && (t === '*' || e.localName === t)) l.push(e); });
    return named(l);
  }

  // ---- Document basics
  function docEl(d, name) {
    var h = null, c = d._c || [];
    for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1) { h = c[i]; break; }
    if (!h || !name) return h;
    c = h._c || [];
    for (i = 0; i < c.length; i++) if (c[i].localName === name) return c[i];
    return null;
  }
  def(Document.prototype, 'documentElement', function () { return docEl(this, null); });
  def(Document.prototype, 'head', function () { return docEl(this, 'head'); });
  def(Document.prototype, 'body', function () { return docEl(this, 'body'); });
  def(Document.prototype, 'doctype', function () {
    var c = this._c || [];
    for (var i = 0; i < c.length; i++) if (c[i].nodeType === 10) return c[i];
    return null;
  });
  def(Document.prototype, 'children', Element.prototype.__lookupGetter__('children'));
  function idWalk(d, id) {
    var found = null;
    var st = [d];
    while (st.length && !found) {
      var n = st.pop();
      if (n.nodeType === 1 && n._a.id === id) found = n;
      var c = n._c;
      if (c) for (var i = c.length - 1; i >= 0; i--) st.push(c[i]);
    }
    return found;
  }
  function idMap(d) {
    if (__ids) return __ids;
    var m = new Map();
    m.dup = Object.create(null);
    eachEl(d, function (e) {
      var v = e._a.id;
      if (v === undefined) return;
      if (!m.has(v)) m.set(v, e); else m.dup[v] = 1;
    });
    return (__ids = m);
  }
  methods(Document.prototype, {
    createElement: function (n) {
      n = String(n);
      if (!/^[A-Za-z_:][^\s\/>\0]*$/.test(n)) throw fail('InvalidCharacterError');
      var e = mkEl(n.toLowerCase());
      if (this !== __doc) e._od = this;
      return e;
    },
    createTextNode: function (t) { var n = mkText(null, String(t)); if (this !== __doc) n._od = this; return n; },
    createComment: function (t) { var n = mkComment(String(t)); if (this !== __doc) n._od = this; return n; },
    createDocumentFragment: function () { var n = mkFrag(); if (this !== __doc) n._od = this; return n; },
    getElementById: function (id) {
      id = String(id);
      if (this !== __doc) return idWalk(this, id);
      var e = idMap(this).get(id);
      if (e && (e._a.id !== id || rootOf(e) !== this)) { __ids = null; e = idMap(this).get(id); }
      return e || null;
    },
    getElementsByTagName: function (t) { return byTag(this, t); },
    write: function () {
      var t = Array.prototype.join.call(arguments, '');
      if (this === __doc && __cur >= 0) __W[__cur] = (__W[__cur] || '') + t;
    },
    writeln: function () { this.write(Array.prototype.join.call(arguments, '') + '\n'); }
  });

  // ---- entity decoding
  var REF = /&(?:#[xX]([0-9A-Fa-f]+)|#([0-9]+)|([A-Za-z][A-Za-z0-9]*));?/g;
  function dec(s) {
    if (s.indexOf('&') < 0) return s;
    return s.replace(REF, function (m, hx, dd, nm) {
      if (nm !== undefined) {
        if (OP.call(ENT, nm)) return ENT[nm];
        // A name missing from the table may still start with one that is in it without its semicolon
        // ("&copy2024"): keep it whole as written.
        return m;
      }
      var c = hx !== undefined ? parseInt(hx, 16) : parseInt(dd, 10);
      if (!(c > 0 && c < 0x110000) || (c >= 0xd800 && c <= 0xdfff)) return '\ufffd';
      return String.fromCodePoint(c);
    });
  }

  // ---- parser
  var WS = /\s/;
  var ANAME = /[^\s"'>\/=\0]+/y;
  var UNQ = /[^\s>]*/y;
  var TNAME = /[^\s\/>\0]*/y;
  var SKIPWS = /\s*/y;
  function skipWs(s, i) { SKIPWS.lastIndex = i; SKIPWS.test(s); return SKIPWS.lastIndex; }
  function lowerFind(s, name, from) {
    // Case-insensitive search for "</" + name followed by white space, "/" or ">".
    var n = name.length, at = from;
    for (;;) {
      at = s.indexOf('</', at);
      if (at < 0) return -1;
      if (s.substr(at + 2, n).toLowerCase() === name) {
        var c = s.charAt(at + 2 + n);
        if (c !== '' && (c === '/' || c === '>' || WS.test(c))) return at;
      }
      at += 2;
    }
  }
  // Parses text into root. build: the page or an auxiliary document is being made (html, head and body tags
  // leave their attributes in build.attrs and the first body tag drops a marker comment).
  function parseInto(root, s, noRun, build) {
    var st = [root], top = root, fd = 0, len = s.length, pos = 0, tpls = null;
    function text(a, b) {
      if (b <= a) return;
      var c = top._c, last = c && c.length ? c[c.length - 1] : null;
      if (last && last.nodeType === 3 && last._r !== null) { last._r += s.slice(a, b); last._d = null; }
      else rawAppend(top, mkText(s.slice(a, b), null));
    }
    function popTo(i) {
      for (var k = st.length - 1; k >= i; k--) { var l = st[k].localName; if (l === 'svg' || l === 'math') fd--; }
      st.length = i;
      top = st[i - 1];
    }
    function closeAbove(pred, stop) {
      for (var i = st.length - 1; i >= 1; i--) {
        var n = st[i].localName;
        if (pred(n)) { popTo(i); return true; }
        if (SCOPE[n] || (stop && stop[n])) return false;
      }
      return false;
    }
    function isP(n) { return n === 'p'; }
    while (pos < len) {
      var lt = s.indexOf('<', pos);
      if (lt < 0) break;
      var c1 = s.charCodeAt(lt + 1);
      var endTag = c1 === 47;
      var c2 = endTag ? s.charCodeAt(lt + 2) : c1;
      var letter = (c2 >= 65 && c2 <= 90) || (c2 >= 97 && c2 <= 122);
      if (!letter && c1 !== 33 && c1 !== 63) {
        // not a tag: the "<" is text
        text(pos, lt + 1);
        pos = lt + 1;
        continue;
      }
      text(pos, lt);
      if (!letter) {
        if (s.startsWith('<!--', lt)) {
          var ce = s.indexOf('-->', lt + 4);
          rawAppend(top, mkComment(s.slice(lt + 4, ce < 0 ? len : ce)));
          pos = ce < 0 ? len : ce + 3;
        } else if (s.startsWith('<![CDATA[', lt)) {
          var de = s.indexOf(']]>', lt + 9);
          // CDATA text keeps no source slice: it is written escaped, never as markup.
          rawAppend(top, mkText(null, s.slice(lt + 9, de < 0 ? len : de)));
          pos = de < 0 ? len : de + 3;
        } else {
          // "<?..." and other "<!..." are comments of their own, as browsers read them (libraries mark their
          // templates with them); a stray doctype goes.
          var ge = s.indexOf('>', lt + 2), gt = ge < 0 ? len : ge;
          if (c1 === 63) rawAppend(top, mkComment(s.slice(lt + 1, gt)));
          else if (!/^<!doctype/i.test(s.slice(lt, lt + 9))) rawAppend(top, mkComment(s.slice(lt + 2, gt)));
          pos = ge < 0 ? len : ge + 1;
        }
        continue;
      }
      TNAME.lastIndex = lt + (endTag ? 2 : 1);
      TNAME.test(s);
      var name = s.slice(lt + (endTag ? 2 : 1), TNAME.lastIndex).toLowerCase();
      var i = TNAME.lastIndex;
      if (endTag) {
        var gt = s.indexOf('>', i);
        pos = gt < 0 ? len : gt + 1;
        if (name === 'br') { rawAppend(top, mkEl('br')); continue; }
        if (name === 'html' || name === 'body' || name === 'head') continue;
        if (name === 'p' && !closeAbove(isP, null)) { rawAppend(top, mkEl('p')); continue; }
        if (name === 'p') continue;
        var cross = CROSS[name];
        for (var k = st.length - 1; k >= 1; k--) {
          var ln = st[k].localName;
          if (ln === name) { popTo(k); break; }
          if (!cross && SCOPE[ln]) break;
        }
        continue;
      }
      // start tag: attributes
      var attrs = null, spell = null, self = false;
      for (;;) {
        i = skipWs(s, i);
        if (i >= len) break;
        var ch = s.charCodeAt(i);
        if (ch === 62) { i++; break; }
        if (ch === 47) {
          if (s.charCodeAt(i + 1) === 62) { self = true; i += 2; break; }
          i++;
          continue;
        }
        ANAME.lastIndex = i;
        if (!ANAME.test(s)) {
          var g2 = s.indexOf('>', i);
          i = g2 < 0 ? len : g2 + 1;
          break;
        }
        var an = s.slice(i, ANAME.lastIndex), val = '';
        i = skipWs(s, ANAME.lastIndex);
        if (s.charCodeAt(i) === 61) {
          i = skipWs(s, i + 1);
          var q = s.charCodeAt(i), qe = -1;
          if (q === 34 || q === 39) qe = s.indexOf(q === 34 ? '"' : "'", i + 1);
          if (qe >= 0) { val = s.slice(i + 1, qe); i = qe + 1; }
          else { UNQ.lastIndex = i; UNQ.test(s); val = s.slice(i, UNQ.lastIndex); i = UNQ.lastIndex; }
          val = dec(val);
          if (build && val.indexOf('\x01') >= 0) val = unmark(val);
        }
        var key = an.toLowerCase();
        if (!attrs) attrs = Object.create(null);
        if (!(key in attrs)) {
          attrs[key] = val;
          if (key !== an) (spell || (spell = {}))[key] = an;
        }
      }
      pos = i;
      if (name === 'html' || name === 'head' || name === 'body') {
        if (build) {
          var bag = build.attrs[name] || (build.attrs[name] = {a: Object.create(null), n: {}});
          for (var ak in attrs) {
            if (ak in bag.a) continue;
            bag.a[ak] = attrs[ak];
            if (spell && spell[ak]) bag.n[ak] = spell[ak];
          }
          if (name === 'body' && !build.body) {
            build.body = mkComment('');
            rawAppend(root, build.body);
            popTo(1);
            fd = 0;
          }
        } else if (root.nodeType === 9) {
          var into = name === 'html' ? docEl(root, null) : docEl(root, name);
          if (into) for (ak in attrs) if (!(ak in into._a)) into._a[ak] = attrs[ak];
        }
        continue;
      }
      if (!fd && (name === 'p' || PCLOSE[name])) closeAbove(isP, PSTOP);
      var imp = IMPLIED[name];
      if (imp) {
        for (k = st.length - 1; k >= 1; k--) {
          ln = st[k].localName;
          if (imp[0][ln]) { popTo(k); continue; }
          if (imp[1][ln] || SCOPE[ln]) break;
        }
      }
      if (name === 'a' || name === 'form' || name === 'button') {
        for (k = st.length - 1; k >= 1; k--) {
          ln = st[k].localName;
          if (ln === name) { popTo(k); break; }
          if (SCOPE[ln]) break;
        }
      }
      if (name === 'tr' && !fd && top.localName === 'table') {
        var tb = mkEl('tbody');
        rawAppend(top, tb);
        st.push(tb);
        top = tb;
      }
      var el = mkEl(name);
      if (attrs) { el._a = attrs; el._an = spell; }
      if (name === 'script' && (noRun || __cur === -2)) el._done = 1;
      if (name === 'template') (tpls || (tpls = [])).push(el);
      rawAppend(top, el);
      if (name === 'svg' || name === 'math') fd++;
      if (VOID[name]) continue;
      if (fd && self) { if (name === 'svg' || name === 'math') fd--; continue; }
      if (RAW[name] || ESC[name]) {
        var re = lowerFind(s, name, pos), body = s.slice(pos, re < 0 ? len : re);
        if (body) rawAppend(el, RAW[name] ? mkText(body, body) : mkText(body, null));
        if (re < 0) { pos = len; break; }
        var ge2 = s.indexOf('>', re);
        pos = ge2 < 0 ? len : ge2 + 1;
        continue;
      }
      st.push(el);
      top = el;
    }
    text(pos, len);
    // A template's children are its content from the start: walkers of the tree never meet them.
    if (tpls && __hk.tplContent) for (var ti = 0; ti < tpls.length; ti++) __hk.tplContent(tpls[ti]);
  }
  function unmark(t) { return t.replace(/\x01a\x02/g, '\x01').replace(/\x01b\x02/g, '\x02'); }
  // Markup a script sets on a node: defined custom elements in it are made as the setter runs, except in
  // template contents and inert documents.
  function markupFor(n, text, ctx) {
    var f = parseFrag(text, ctx, false);
    if (ctx !== 'template' && __hk.upgradeTree && !(n.ownerDocument && n.ownerDocument._inert)) __hk.upgradeTree(f);
    return f;
  }
  function parseFrag(text, ctx, run) {
    var f = mkFrag();
    if (ctx === 'table' || ctx === 'tbody' || ctx === 'thead' || ctx === 'tr') {
      var tmp = mkEl(ctx === 'tr' ? 'tr' : 'table');
      parseInto(tmp, text, !run, null);
      var c = tmp._c || [];
      for (var i = 0; i < c.length; i++) c[i]._p = f;
      f._c = c;
      tmp._c = null;
    } else {
      parseInto(f, text, !run, null);
    }
    return f;
  }
  var HEADLIKE = set(['meta', 'link', 'title', 'style', 'base', 'script', 'noscript', 'template']);
  // Fills a document (its html, head and body exist) from a whole page.
  function buildDoc(d, src, page) {
    var m = /^\s*(<!doctype[^>]*>)/i.exec(src.slice(0, 1024)), start = 0;
    if (m) {
      var dt = m[1];
      if (page) __DT = dt.trim() + '\n';
      var nm = /^<!doctype\s+([^\s>]+)/i.exec(dt);
      var ids = /public\s*("([^"]*)"|'([^']*)')\s*(?:("([^"]*)"|'([^']*)'))?/i.exec(dt);
      var sys = /system\s*("([^"]*)"|'([^']*)')/i.exec(dt);
      var ty = new TypeN(nm ? nm[1].toLowerCase() : '', ids ? (ids[2] !== undefined ? ids[2] : ids[3]) : '',
        ids && ids[4] ? (ids[5] !== undefined ? ids[5] : ids[6]) : sys ? (sys[2] !== undefined ? sys[2] : sys[3]) : '');
      d._c.unshift(ty);
      ty._p = d;
      start = m[0].length;
    }
    var html = docEl(d, null), head = docEl(d, 'head'), body = docEl(d, 'body');
    var frag = mkFrag(), build = {attrs: {}, body: null};
    parseInto(frag, start ? src.slice(start) : src, false, build);
    [['html', html], ['head', head], ['body', body]].forEach(function (p) {
      var b = build.attrs[p[0]];
      if (!b) return;
      for (var k in b.a) if (!(k in p[1]._a)) p[1]._a[k] = b.a[k];
      for (k in b.n) (p[1]._an || (p[1]._an = {}))[k] = b.n[k];
    });
    if (page) markers(frag);
    var c = frag._c || [], inBody = false;
    for (var i = 0; i < c.length; i++) {
      var n = c[i];
      if (n === build.body) { inBody = true; continue; }
      if (!inBody) {
        var t = n.nodeType;
        if (t === 8 || (t === 3 && !/\S/.test(n._r !== null ? n._r : n._d)) || (t === 1 && HEADLIKE[n.localName])) {
          if (t === 3 && !page) continue;
          rawAppend(head, n);
          continue;
        }
        inBody = true;
      }
      rawAppend(body, n);
    }
  }
  // Page scripts come as markers "\x01" N "\x02" in the text; each becomes its script element again.
  function markers(root) {
    var st = [root];
    while (st.length) {
      var n = st.pop(), c = n._c;
      if (!c) continue;
      for (var i = c.length - 1; i >= 0; i--) {
        var x = c[i];
        if (x.nodeType === 3 && x._r !== null && x._r.indexOf('\x01') >= 0) {
          var parts = x._r.split(/\x01(\d+)\x02/), repl = [];
          var raw = n.nodeType === 1 && RAW[n.localName];
          for (var j = 0; j < parts.length; j++) {
            if (j & 1) { repl.push(scriptAt(+parts[j])); continue; }
            var piece = unmark(parts[j]);
            if (piece) repl.push(mkText(piece, raw ? piece : null));
          }
          for (j = 0; j < repl.length; j++) repl[j]._p = n;
          c.splice.apply(c, [i, 1].concat(repl));
        } else if (x._c) st.push(x);
      }
    }
  }
  function scriptAt(k) {
    var e = __SCR && __SCR[k] ? __SCR[k] : ['<script>', ''];
    var f = mkFrag();
    parseInto(f, e[0] + '</script>', true, null);
    var el = f._c && f._c[0] && f._c[0].localName === 'script' ? f._c[0] : mkEl('script');
    el._c = null;
    if (e[1]) rawAppend(el, mkText(e[1], e[1]));
    el._done = 1;
    __S[k] = el;
    return el;
  }

  // ---- serialisation
  function escT(s) {
    if (!/[&<>\u00a0]/.test(s)) return s;
    return s.replace(/[&<>\u00a0]/g, function (c) {
      return c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&nbsp;';
    });
  }
  function escA(s) {
    if (!/[&"\u00a0]/.test(s)) return s;
    return s.replace(/[&"\u00a0]/g, function (c) { return c === '&' ? '&amp;' : c === '"' ? '&quot;' : '&nbsp;'; });
  }
  // Text inside a raw-text element must not end it early.
  function rawSafe(t, name) {
    if (t.indexOf('</') < 0) return t;
    var re = new RegExp('</(' + name + ')(?=[\\s/>]|$)', 'gi');
    return t.replace(re, '<\\/$1');
  }
  function textOut(n, p, raw) {
    if (n._r !== null) {
      if (raw && p && RAW[p.localName]) return rawSafe(n._r, p.localName);
      return n._r;
    }
    if (p && p.nodeType === 1 && RAW[p.localName]) return rawSafe(n._d, p.localName);
    return escT(n._d);
  }
  function startTag(e, extra, mark, drop) {
    var out = '<' + (e._qn || e.localName), a = e._a, sp = e._an;
    for (var k in a) {
      if (mark) {
        if (k.charCodeAt(0) === 111 && k.charCodeAt(1) === 110) continue;  // on...
        if (k.startsWith('data-kv')) continue;
        if (drop && drop[k]) continue;
      }
      var v = a[k];
      if (mark && k === 'href' && e.localName === 'a' && v.startsWith('#kvev-')) continue;
      if (mark && k === 'src' && v.startsWith('kvdu:')) continue;
      if (mark && k === 'src' && e.localName === 'img') v = dataUri(v);
      var nm = sp && sp[k] ? sp[k] : k;
      out += v === '' && k !== 'value' && k !== 'alt' ? ' ' + nm : ' ' + nm + '="' + escA(v) + '"';
    }
    return out + extra + '>';
  }
  function ser(n, mark) {
    var t = n.nodeType;
    if (t === 3) return textOut(n, n._p, true);
    if (t === 8) return mark ? '' : '<!--' + dataOf(n) + '-->';
    return serWalk(n, mark, t === 1);
  }
  function serKids(n, mark) { return serWalk(n, mark, false); }
  // One loop over an explicit stack: each entry is a node to write or a closing text with the flags to restore.
  function serWalk(root, mark, self) {
    var out = [], st = [], ctx = mark ? outCtx : null;
    if (self) st.push(root);
    else if (root.nodeType === 1 && root.localName === 'template' && root._tc && !mark) st.push({kids: root._tc});
    else pushKids(st, root);
    if (ctx) { ctx.slot = null; ctx.scope = null; }
    while (st.length) {
      var n = st.pop();
      if (n.end !== undefined) {
        out.push(n.end);
        if (ctx) ctx.inh = n.inh;
        continue;
      }
      if (n.scope !== undefined) { ctx.slot = n.slot; ctx.scope = n.scope; continue; }
      if (n.kids) { pushKids(st, n.kids); continue; }
      var t = n.nodeType;
      if (t === 3) { out.push(textOut(n, n._p, true)); continue; }
      if (t === 8) { if (!mark) out.push('<!--' + dataOf(n) + '-->'); continue; }
      if (t === 11 || t === 9) { pushKids(st, n); continue; }
      if (t !== 1) continue;
      var name = n.localName;
      if (!mark) {
        out.push(startTag(n, '', false, null));
        if (VOID[name] && !n._ns) continue;
        st.push({end: '</' + (n._qn || name) + '>'});
        if (name === 'template' && n._tc) pushKids(st, n._tc);
        else pushKids(st, n);
        continue;
      }
      if (name === 'script' || name === 'template') continue;
      if (name === 'iframe' && __hk.xframeOut) {
        var fo = __hk.xframeOut(n);
        if (fo) { out.push(xframeDiv(n, fo)); continue; }
      }
      if (name === 'style' && ctx.scope) {
        out.push('<style>' + scoped(textOf(n), ctx.scope) + '</style>');
        continue;
      }
      if (n._sr && !n._srK) n._srK = ++__srN;
      var m = marking(n, ctx), a = n._a;
      if (name === 'canvas' && cvDrawn(n)) { out.push(cvSpan(n, m)); ctx.inh = m.inh0; continue; }
      out.push(startTag(n, m.extra, true, m.drop));
      if (VOID[name]) { ctx.inh = m.inh0; continue; }
      st.push({end: '</' + (n._qn || name) + '>', inh: m.inh0});
      if (name === 'textarea') {
        out.push(escT(n._val !== undefined ? String(n._val) : textOf(n)));
        continue;
      }
      var sty = a.style;
      if (sty && /(^|;)\s*display\s*:\s*none\s*(!important\s*)?(;|$)/i.test(sty) && !KEEPHID[name] && !hasField(n))
        continue;
      if (n._sr) {
        // The shadow tree stands in for the host's children; its styles apply to the host alone.
        st.push({scope: ctx.scope, slot: ctx.slot});
        pushKids(st, n._sr);
        ctx.slot = n;
        ctx.scope = '[data-kvsr="' + n._srK + '"]';
        continue;
      }
      if (name === 'slot' && ctx.slot) {
        var host = ctx.slot;
        if (host._c && host._c.length) {
          st.push({scope: ctx.scope, slot: ctx.slot});
          pushKids(st, host);
          ctx.slot = null;
          ctx.scope = null;
          continue;
        }
      }
      pushKids(st, n);
    }
    return out.join('');
  }
  var __srN = 0;
  // A shadow tree's style text, scoped to its host.
  function scoped(css, sel) {
    css = css.replace(/<\/style/gi, '<\\/style')
      .replace(/(^|[\s,>+~}{(])(html|body|:root|:host)(?=[\s,.:#\[>+~{)(]|$)/g, '$1:scope');
    return '@scope (' + sel + ') {' + css + '}';
  }
  function pushKids(st, n) { var c = n._c; if (c) for (var i = c.length - 1; i >= 0; i--) st.push(c[i]); }
  var KEEPHID = set(['select', 'option', 'optgroup', 'datalist', 'head', 'html', 'body']);
  function hasField(e) {
    var found = false;
    eachEl(e, function (x) {
      var l = x.localName;
      if (l === 'input' || l === 'select' || l === 'textarea' || (l === 'button' && x._a.name !== undefined))
        found = true;
    });
    return found;
  }

  // ---- page output: event numbers and markers
  var CLICK = 1, CHANGE = 2, SUBMIT = 4;
  var KIND = {click: CLICK, mousedown: CLICK, mouseup: CLICK, pointerdown: CLICK, pointerup: CLICK,
    touchstart: CLICK, touchend: CLICK, change: CHANGE, input: CHANGE, keyup: CHANGE, keydown: CHANGE,
    keypress: CHANGE, submit: SUBMIT};
  var ROLEBTN = set(['button', 'tab', 'link', 'menuitem', 'checkbox', 'option']);
  var BTNTYPE = set(['button', 'submit', 'image', 'reset', 'checkbox', 'radio']);
  var NOFIELD = set(['hidden', 'submit', 'button', 'image', 'reset']);
  var outCtx = {inh: 0};
  var __free = [], __pend = [], __fresh = 0;
  function flags(o) {
    var f = 0, l = o._l, k;
    if (l) for (k in l) if (l[k] && l[k].length && KIND[k]) f |= KIND[k];
    var h = o._on;
    if (h) for (k in h) if (h[k] && KIND[k]) f |= KIND[k];
    var a = o._a;
    if (a) {
      for (k in a) if (k.charCodeAt(0) === 111 && k.charCodeAt(1) === 110 && KIND[k.slice(2)]) f |= KIND[k.slice(2)];
    }
    return f;
  }
  function typeOf(e) { var t = e._a.type; return t === undefined ? '' : t.toLowerCase(); }
  function mark(e) {
    if (e._ev !== undefined && __N[e._ev] === e) return e._ev;
    var n = __free.length ? __free.pop() : __N.length;
    __N[n] = e;
    e._ev = n;
    e._g = __gen;
    __fresh++;
    mutN();
    return n;
  }
  function sweep() {
    for (var i = 0; i < __pend.length; i++) __free.push(__pend[i]);
    __pend = [];
    if (__fresh < 256) return;
    __fresh = 0;
    for (i = 0; i < __N.length; i++) {
      var x = __N[i];
      if (!x || x._g === undefined || __gen - x._g < 2) continue;
      if (x.nodeType === 1 && rootOf(x).nodeType === 9) continue;
      __N[i] = null;
      if (x.nodeType === 1) { delete x._ev; delete x._fo; }
      __pend.push(i);
    }
  }
  function marking(e, ctx) {
    var name = e.localName, a = e._a, own = flags(e), inh = ctx.inh, ty = name === 'input' ? typeOf(e) : '';
    var extra = '', drop = null, marked = false, num = -1;
    var href = a.href;
    var btnLike = name === 'button' || (name === 'input' && BTNTYPE[ty]) ||
      (a.role !== undefined && ROLEBTN[a.role.toLowerCase()]);
    var scriptLink = name === 'a' && (href === undefined || href === '' || href.charAt(0) === '#' ||
      /^javascript:/i.test(href));
    var submitBtn = (name === 'input' && (ty === 'submit' || ty === 'image')) ||
      (name === 'button' && (a.type === undefined || a.type.toLowerCase() === 'submit'));
    var target = (own & CLICK) ||
      ((inh & CLICK) && (btnLike || scriptLink || name === 'img' || (name === 'a' && href === undefined))) ||
      (name === 'a' && href !== undefined && /^javascript:/i.test(href)) || ((inh & SUBMIT) && submitBtn);
    function linkMark(n) {
      extra += ' href="#kvev-' + n + '"';
      drop = {href: 1};
      // A link within the page ("#" and a name) has no target of its own for the browser to follow.
      if (href !== undefined && href !== '' && href.charAt(0) !== '#' && !/^javascript:/i.test(href))
        extra += ' data-kvhref="' + escA(href) + '"';
    }
    if (target) {
      num = mark(e);
      e._fo = 0;
      marked = true;
      if (name === 'a') linkMark(num); else extra += ' data-kvev="' + num + '"';
      if (ty === 'checkbox' || ty === 'radio') extra += ' data-kvch="' + num + '"';
    } else if ((name === 'input' || name === 'select' || name === 'textarea') && ((own | inh) & CHANGE)) {
      num = mark(e);
      e._fo = 0;
      marked = true;
      extra += ' data-kvch="' + num + '"';
    }
    if (name === 'form' && ((own | inh) & SUBMIT || (e._ev !== undefined && __N[e._ev] === e) || clickInside(e))) {
      num = mark(e);
      marked = true;
      extra = ' data-kvev="' + num + '"';
      drop = null;
    }
    if (!marked && e._ev !== undefined && __N[e._ev] === e && !e._fo) {
      num = e._ev;
      marked = true;
      if (name === 'a') linkMark(num); else extra += ' data-kvev="' + num + '"';
    }
    var field = (name === 'input' && !NOFIELD[ty]) || name === 'select' || name === 'textarea';
    if (field) {
      var had = e._ev !== undefined && __N[e._ev] === e;
      num = mark(e);
      if (!had) e._fo = 1;
      extra += ' data-kvid="' + num + '"';
    }
    if (e._bx !== undefined) extra = ' data-kvbx="' + e._bx + '"' + extra;
    if (name === 'a' && a.href !== undefined && OP.call(__vis, resolved(e, 'href'))) extra = ' data-kvvisited' + extra;
    if (e._st !== undefined) extra = ' data-kvst="' + e._st + '"' + extra;
    if (name === 'input') {
      drop = drop || {};
      drop.value = 1;
      drop.checked = 1;
      var v = e._val !== undefined ? String(e._val) : a.value;
      if (v !== undefined && (v !== '' || a.value !== undefined)) extra = ' value="' + escA(v) + '"' + extra;
      if (e._chk !== undefined ? e._chk : a.checked !== undefined) extra = ' checked' + extra;
    } else if (name === 'option') {
      drop = drop || {};
      drop.selected = 1;
      if (optSelected(e)) extra = ' selected' + extra;
    }
    if (e._sr) extra = ' data-kvsr="' + e._srK + '"' + extra;
    var inh0 = ctx.inh;
    ctx.inh = inh | own;
    return {extra: extra, drop: drop, inh0: inh0};
  }
  function selOf(o) { return o._sel !== undefined ? !!o._sel : o._a.selected !== undefined; }
  function optSelected(o) {
    if (!selOf(o)) return false;
    var s = o._p;
    while (s && s.nodeType === 1 && s.localName !== 'select') s = s._p;
    if (!s || s.nodeType !== 1) return true;
    if (s._a.multiple !== undefined) return true;
    var first = null;
    eachEl(s, function (x) { if (!first && x.localName === 'option' && selOf(x)) first = x; });
    return first === o;
  }
  function clickInside(f) {
    var r = false;
    eachEl(f, function (x) {
      if (x !== f && (x.localName === 'button' || x.localName === 'input') && (flags(x) & CLICK)) r = true;
    });
    return r;
  }
  // Large inline images cross to the browser once and are named by number from then on.
  function dataUri(v) {
    if (v.length < 1024 || !v.startsWith('data:image/')) return v;
    if (OP.call(__DUid, v)) return 'kvdu:' + __DUid[v];
    if (typeof __net !== 'function') return v;
    var n = __DUn + 1, r = null;
    try { r = __net('KV-DATAURI', String(n), v, ''); } catch (e) { r = null; }
    if (!r || r[0] !== 200) return v;
    __DUn = n;
    __DUid[v] = n;
    return 'kvdu:' + n;
  }

  // Live steps of animation pages may write every 10 ms (the browser sets their pace), others once a gap.
  function outGap() { return __hk.animating && __hk.animating() ? 10 : G.__OUTGAP; }
  function outAll(force) {
    if (!force && __mut === __outmut) return null;
    if (!force && __fromLive && __rnow() - __outT < outGap()) return null;
    __outT = __rnow();
    __gen++;
    sweep();
    outCtx.inh = flags(__doc) | flags(__win);
    var h = __DT + serWalk(__doc, 1, false);
    __outmut = __mut;
    return h;
  }

  // ---- events from the page and from the browser
  var MOVES = /^(mouse|pointer)(move|over|out|enter|leave)$/;
  // Pointer moves are reported only to pages that listen for them; the browser is asked once per session.
  function wantMoves(t) {
    if (__hk.bxNum && t !== __win && t.nodeType === 1) { try { __hk.bxNum(t); } catch (e) { __err(e); } }
    if (__wantMvSent || typeof __net !== 'function') return;
    __wantMvSent = 1;
    try { __net('KV-WANTMOVE', '', '', ''); } catch (e) { __err(e); }
  }
  var HANDLERS = ['abort', 'blur', 'change', 'click', 'contextmenu', 'dblclick', 'error', 'focus', 'focusin',
    'focusout', 'input', 'invalid', 'keydown', 'keypress', 'keyup', 'load', 'mousedown', 'mouseenter', 'mouseleave',
    'mousemove', 'mouseout', 'mouseover', 'mouseup', 'pointerdown', 'pointerup', 'pointermove', 'pointerover',
    'pointerout', 'pointerenter', 'pointerleave', 'reset', 'resize', 'scroll', 'select', 'submit', 'touchstart',
    'touchend', 'touchmove', 'wheel', 'auxclick', 'beforeinput', 'cancel', 'close', 'copy', 'cut', 'paste', 'drag',
    'dragend', 'dragenter', 'dragleave', 'dragover', 'dragstart', 'drop', 'pointercancel', 'toggle', 'animationend',
    'animationstart', 'transitionend', 'transitionstart'];
  var MARKS = set(['click', 'submit', 'change', 'input', 'mousedown']);
  HANDLERS.forEach(function (type) {
    function setH(v) {
      var h = this._on || (this._on = {});
      h[type] = typeof v === 'function' ? v : null;
      if (MARKS[type]) mutN();
    }
    def(HTMLElement.prototype, 'on' + type, function () { return __handler(this, type); }, setH);
    if (!OP.call(Document.prototype, 'on' + type))
      def(Document.prototype, 'on' + type, function () { return this._on && this._on[type] || null; }, setH);
  });
  def(Document.prototype, 'onselectionchange', function () { return this._on && this._on.selectionchange || null; },
    function (v) { (this._on || (this._on = {})).selectionchange = typeof v === 'function' ? v : null; });

  // Control state the default actions and the browser's fields work on.
  function chkOf(e) { return e._chk !== undefined ? !!e._chk : e._a.checked !== undefined; }
  function formOf(e) {
    var f = e._a.form;
    if (f !== undefined) { var byId = __doc.getElementById(f); return byId && byId.localName === 'form' ? byId : null; }
    for (var p = e._p; p; p = p._p) if (p.localName === 'form') return p;
    return null;
  }
  function radioGroup(e) {
    var name = e._a.name, f = formOf(e), r = [];
    if (name === undefined || name === '') return r;
    eachEl(f || rootOf(e), function (x) {
      if (x !== e && x.localName === 'input' && typeOf(x) === 'radio' && x._a.name === name && formOf(x) === f)
        r.push(x);
    });
    return r;
  }
  function setChk(e, v) {
    v = !!v;
    if (v && typeOf(e) === 'radio') radioGroup(e).forEach(function (x) { if (chkOf(x)) { x._chk = false; mutA(); } });
    if (chkOf(e) !== v || e._chk === undefined) { e._chk = v; mutA(); }
  }
  function selValue(s) {
    var v = '';
    var opts = byTag(s, 'option'), first = null;
    for (var i = 0; i < opts.length; i++) if (selOf(opts[i])) { first = opts[i]; break; }
    if (!first && opts.length && s._a.multiple === undefined) first = opts[0];
    if (first) v = optValue(first);
    return v;
  }
  function optValue(o) { return o._a.value !== undefined ? o._a.value : textOf(o).replace(/\s+/g, ' ').trim(); }
  function setSelect(s, v) {
    var opts = byTag(s, 'option'), hit = null;
    for (var i = 0; i < opts.length; i++) if (!hit && optValue(opts[i]) === v) hit = opts[i];
    for (i = 0; i < opts.length; i++) opts[i]._sel = opts[i] === hit;
    mutA();
  }
  function valueOf(e) {
    var n = e.localName;
    if (n === 'select') return selValue(e);
    if (n === 'option') return optValue(e);
    if (n === 'textarea') return e._val !== undefined ? String(e._val) : textOf(e);
    if (e._val !== undefined) return String(e._val);
    var v = e._a.value;
    if (v !== undefined) return v;
    var t = typeOf(e);
    return n === 'input' && (t === 'checkbox' || t === 'radio') ? 'on' : '';
  }
  function disabled(e) {
    var n = e.localName;
    return (n === 'button' || n === 'input' || n === 'select' || n === 'textarea') && e._a.disabled !== undefined;
  }
  def(Document.prototype, 'activeElement', function () {
    var a = this._active;
    return a && rootOf(a) === this ? a : this.body;
  });
  def(Document.prototype, 'readyState', function () {
    return this._rs || (this === __doc ? 'loading' : 'complete');
  }, function (v) {
    this._rs = String(v);
  });

  // Focus moves with blur and focusout on the old element, focus and focusin on the new one.
  function focusTo(el) {
    var d = __doc, old = d.activeElement, nw = el || d.body;
    if (nw === old || !nw || rootOf(nw) !== d) return;
    d._active = nw;
    var body = d.body;
    var oldEl = old && old.nodeType === 1 && old !== body && old.localName !== 'html' ? old : null;
    var newEl = nw !== body ? nw : null;
    if (oldEl) {
      __fireOn(oldEl, 'blur', false, G.FocusEvent, {relatedTarget: newEl});
      __fireOn(oldEl, 'focusout', true, G.FocusEvent, {relatedTarget: newEl});
    }
    if (newEl) {
      __fireOn(newEl, 'focus', false, G.FocusEvent, {relatedTarget: oldEl});
      __fireOn(newEl, 'focusin', true, G.FocusEvent, {relatedTarget: oldEl});
    }
  }
  var FOCUSABLE = set(['select', 'textarea', 'button', 'iframe']);
  function focusTarget(el) {
    for (var e = el; e && e.nodeType === 1; e = e._p) {
      var n = e.localName, a = e._a;
      if ((n === 'input' && typeOf(e) !== 'hidden') || FOCUSABLE[n]) return disabled(e) ? null : e;
      if (((n === 'a' || n === 'area') && a.href !== undefined) || a.tabindex !== undefined ||
        (a.contenteditable !== undefined && a.contenteditable.toLowerCase() !== 'false')) return e;
    }
    return null;
  }
  methods(HTMLElement.prototype, {
    focus: function () { focusTo(this); },
    blur: function () { if (__doc.activeElement === this) focusTo(__doc.body); },
    click: function () {
      if (disabled(this)) return;
      activate(this, new G.MouseEvent('click', {bubbles: true, cancelable: true, composed: true}));
    }
  });
  methods(Document.prototype, {
    createEvent: function (name) {
      var n = String(name), C = G[n];
      if (typeof C !== 'function' && /s$/.test(n)) C = G[n.slice(0, -1)];
      if (typeof C !== 'function' || !(C === G.Event || C.prototype instanceof G.Event)) C = G.Event;
      var ev = new C('');
      ev.type = '';
      return ev;
    },
    hasFocus: function () { return true; }
  });

  function closest(el, pred) {
    for (var e = el; e && e.nodeType === 1; e = e._p) if (pred(e)) return e;
    return null;
  }
  function labelControl(l) {
    var f = l._a['for'];
    if (f !== undefined) return __doc.getElementById(f);
    var c = null;
    eachEl(l, function (x) {
      if (c || x === l) return;
      var n = x.localName;
      if ((n === 'input' && typeOf(x) !== 'hidden') || n === 'button' || n === 'select' || n === 'textarea') c = x;
    });
    return c;
  }
  function runJsHref(h) {
    var code = h.replace(/^\s*javascript:/i, '');
    try { code = decodeURIComponent(code); } catch (e) { /* the code as written */ }
    try { __geval(code); } catch (e) { __uncaught(e); }
  }
  function changed(el) {
    __fireOn(el, 'input', true);
    __fireOn(el, 'change', true);
  }
  // The default actions of a click, around its dispatch; false when the page prevented them.
  function activate(el, ev) {
    var ty = el.localName === 'input' ? typeOf(el) : '', box = ty === 'checkbox' || ty === 'radio';
    var was = box ? chkOf(el) : false, wasOn = null;
    if (ty === 'radio') { radioGroup(el).forEach(function (x) { if (chkOf(x)) wasOn = x; }); setChk(el, true); }
    else if (ty === 'checkbox') setChk(el, !was);
    if (!__dispatch(el, ev)) {
      if (box) {
        setChk(el, was);
        if (wasOn) setChk(wasOn, true);
      }
      return false;
    }
    if (box) { changed(el); return true; }
    var a = closest(el, function (x) { return x.localName === 'a' && x._a.href !== undefined; });
    if (a) {
      var h = a._a.href;
      if (/^\s*javascript:/i.test(h)) runJsHref(h);
      else if (h.charAt(0) !== '#') __navTo(h);
      return true;
    }
    var c = closest(el, function (x) { return x.localName === 'button' || x.localName === 'input'; });
    if (c && !disabled(c)) {
      var ct = typeOf(c);
      var sub = c.localName === 'button' ? ct === '' || ct === 'submit' : ct === 'submit' || ct === 'image';
      var form = sub ? formOf(c) : null;
      if (form) {
        var se = __trusted(new G.SubmitEvent('submit', {bubbles: true, cancelable: true, submitter: c}));
        if (__dispatch(form, se)) __sub = mark(form) + 1;
        return true;
      }
    }
    var l = closest(el, function (x) { return x.localName === 'label'; });
    if (l) {
      var ctl = labelControl(l);
      if (ctl && ctl !== el && !contains(ctl, el) && !disabled(ctl))
        activate(ctl, new G.MouseEvent('click', {bubbles: true, cancelable: true, composed: true}));
    }
    return true;
  }

  // The browser's fields: the element each names, by number, id or (k-th of its) name.
  function byName(name, k) {
    var r = null, i = 0;
    eachEl(__doc, function (x) { if (!r && x._a.name === name && i++ === k) r = x; });
    return r;
  }
  function fieldEl(f, seen) {
    var num = +f[4] || 0;
    if (num > 0) { var e = __N[num - 1]; return e && e.nodeType === 1 ? e : null; }
    if (f[0]) return __doc.getElementById(f[0]);
    if (!f[1]) return null;
    var k = seen[f[1]] || 0;
    seen[f[1]] = k + 1;
    return byName(f[1], k);
  }
  function applyFields(fields, st) {
    var ch = [], seen = Object.create(null);
    for (var i = 0; fields && i < fields.length; i++) {
      var f = fields[i], id = f[0], nm = f[1], val = f[2] === undefined ? '' : String(f[2]), chk = +f[3];
      if (id === '__kvmv' || nm === '__kvmv') { st.path = val; continue; }
      if (id === '__kvxy' || nm === '__kvxy') {
        var xy = val.split(',');
        if (xy.length === 2 && isFinite(+xy[0]) && isFinite(+xy[1])) st.pt = [+xy[0], +xy[1]];
        continue;
      }
      if (id === '__kvsy' || nm === '__kvsy') { __pump('scroll', val); continue; }
      var el = fieldEl(f, seen);
      if (!el) continue;
      var n = el.localName;
      if (chk >= 0) {
        if (chkOf(el) !== !!chk) { el._chk = !!chk; mutA(); }
        continue;
      }
      if (n === 'select') {
        if (val === selValue(el)) continue;
        var any = byTag(el, 'option').some(function (o) { return optValue(o) === val; });
        if (!any) continue;
        setSelect(el, val);
        ch.push(el);
      } else if (n === 'input' || n === 'textarea') {
        if (valueOf(el) === val) continue;
        el._val = val;
        el._dirty = 1;
        mutA();
        ch.push(el);
      }
    }
    for (i = 0; i < ch.length; i++) {
      if (ch[i].localName !== 'select') focusTo(ch[i]);
      changed(ch[i]);
    }
    st.ch = ch;
  }
  function boxOf(e) { return __hk.box ? __hk.box(e) : null; }
  function mouseInit(el, pt, extra) {
    var b = boxOf(el), o = {bubbles: true, cancelable: true, composed: true, view: G, clientX: pt[0], clientY: pt[1],
      pageX: pt[0], pageY: pt[1], screenX: pt[0], screenY: pt[1], offsetX: pt[0] - (b ? b.x : 0),
      offsetY: pt[1] - (b ? b.y : 0), button: 0, buttons: 1, detail: 1};
    for (var k in extra) o[k] = extra[k];
    return o;
  }
  function tryFire(el, type, cls, init) {
    try { return __dispatch(el, __trusted(new cls(type, init))); } catch (e) { __err(e); return true; }
  }
  function clickAt(el, pt) {
    var canvas = el.localName === 'canvas';
    var down = mouseInit(el, pt, {}), up = mouseInit(el, pt, {buttons: 0});
    if (canvas) { down.detail = up.detail = 0; }
    tryFire(el, 'pointerdown', G.PointerEvent, down);
    var md = tryFire(el, 'mousedown', G.MouseEvent, down);
    if (md && !canvas) focusTo(focusTarget(el) || __doc.body);
    tryFire(el, 'pointerup', G.PointerEvent, up);
    tryFire(el, 'mouseup', G.MouseEvent, up);
    var ok;
    if (canvas) ok = tryFire(el, 'click', G.MouseEvent, up);
    else { try { ok = activate(el, __trusted(new G.MouseEvent('click', up))); } catch (e) { __err(e); ok = true; } }
    if (!ok) __prev = 1;
  }
  function clickBare(el) {
    var init = {bubbles: true, cancelable: true, composed: true, view: G, button: 0, buttons: 1, detail: 1};
    var md = tryFire(el, 'mousedown', G.MouseEvent, init);
    if (md) focusTo(focusTarget(el) || __doc.body);
    init.buttons = 0;
    tryFire(el, 'mouseup', G.MouseEvent, init);
    var ty = el.localName === 'input' ? typeOf(el) : '';
    if (ty === 'checkbox' || ty === 'radio') {
      // The browser toggled the box already: its state came in the fields.
      if (tryFire(el, 'click', G.MouseEvent, init)) changed(el);
      else { __prev = 1; if (ty === 'checkbox') setChk(el, !chkOf(el)); }
      return;
    }
    var ok;
    try { ok = activate(el, __trusted(new G.MouseEvent('click', init))); } catch (e) { __err(e); ok = true; }
    if (!ok) __prev = 1;
  }
  function submitFrom(form) {
    var a = __doc.activeElement, field = null;
    if (a && a !== __doc.body && (a.localName === 'input' || a.localName === 'textarea') && formOf(a) === form)
      field = a;
    if (!field) {
      var skip = set(['hidden', 'submit', 'button', 'image', 'checkbox', 'radio', 'reset']);
      eachEl(form, function (x) {
        if (!field && x.localName === 'input' && !skip[typeOf(x)] && formOf(x) === form) field = x;
      });
      if (field) focusTo(field);
    }
    var ok = true;
    if (field) {
      var k = {bubbles: true, cancelable: true, key: 'Enter', code: 'Enter', keyCode: 13, which: 13, charCode: 0};
      ok = tryFire(field, 'keydown', G.KeyboardEvent, k);
      if (ok) {
        k.charCode = 13;
        ok = tryFire(field, 'keypress', G.KeyboardEvent, k);
      }
    }
    if (ok) ok = tryFire(form, 'submit', G.SubmitEvent, {bubbles: true, cancelable: true});
    if (!ok) __prev = 1;
    if (field) {
      tryFire(field, 'keyup', G.KeyboardEvent, {bubbles: true, cancelable: true, key: 'Enter', code: 'Enter',
        keyCode: 13, which: 13, charCode: 0});
    }
  }

  // Pointer moves: the path's points, each hit-tested against the measured elements.
  var ptr = {el: null, sx: -1, sy: -1};
  function hitTest(x, y) {
    var best = null, area = Infinity, list = __hk.boxes ? __hk.boxes() : [];
    for (var i = 0; i < list.length; i++) {
      var e = list[i], b = boxOf(e);
      if (!b || b.w <= 0 || b.h <= 0 || rootOf(e) !== __doc) continue;
      if (x >= b.x && y >= b.y && x < b.x + b.w && y < b.y + b.h && b.w * b.h < area) { best = e; area = b.w * b.h; }
    }
    if (best && best.localName === 'iframe' && __hk.frameBody) best = __hk.frameBody(best) || best;
    return best || __doc.body || __doc.documentElement;
  }
  function moves(path) {
    var pts = [], sum = 0;
    String(path).split(';').forEach(function (p) {
      var a = p.split(',');
      if (a.length < 2 || !isFinite(+a[0]) || !isFinite(+a[1])) return;
      var ms = a.length > 2 && isFinite(+a[2]) ? +a[2] : 0;
      pts.push([+a[0], +a[1], ms]);
      sum += ms;
    });
    var t = __perfNow() - sum, sy = __hk.scrollY ? __hk.scrollY() : 0, fpts = [];
    for (var i = 0; i < pts.length; i++) {
      var x = pts[i][0], y = pts[i][1];
      t += pts[i][2];
      var el = hitTest(x, y), org = __hk.origin ? __hk.origin(el) : [0, sy];
      var b = boxOf(el), sx = x, sY = y - sy + 60;
      var f = {bubbles: true, cancelable: true, composed: true, clientX: x - org[0], clientY: y - org[1],
        pageX: x - org[0], pageY: rootOf(el) === __doc ? y : y - org[1], screenX: sx, screenY: sY,
        offsetX: b ? x - b.x : 0, offsetY: b ? y - b.y : 0,
        movementX: ptr.sx < 0 ? 0 : sx - ptr.sx, movementY: ptr.sx < 0 ? 0 : sY - ptr.sy, button: -1, buttons: 0,
        pointerId: 1, pointerType: 'mouse', isPrimary: true, detail: 0};
      ptr.sx = sx;
      ptr.sy = sY;
      var one = function (target, type, cls, bubbles, rel) {
        var ev = __trusted(new cls(type, {}));
        for (var k in f)
          Object.defineProperty(ev, k, {value: f[k], writable: true, configurable: true, enumerable: true});
        Object.defineProperty(ev, 'bubbles', {value: bubbles, writable: true, configurable: true});
        Object.defineProperty(ev, 'view', {value: G, writable: true, configurable: true});
        Object.defineProperty(ev, 'timeStamp', {value: t, writable: true, configurable: true});
        Object.defineProperty(ev, 'relatedTarget', {value: rel || null, writable: true, configurable: true});
        try { __dispatch(target, ev); } catch (e) { __err(e); }
      };
      if (el !== ptr.el) {
        var old = ptr.el;
        if (old && rootOf(old).nodeType === 9) {
          one(old, 'pointerout', G.PointerEvent, true, el);
          one(old, 'pointerleave', G.PointerEvent, false, el);
          one(old, 'mouseout', G.MouseEvent, true, el);
          one(old, 'mouseleave', G.MouseEvent, false, el);
        }
        one(el, 'pointerover', G.PointerEvent, true, old);
        one(el, 'pointerenter', G.PointerEvent, false, old);
        one(el, 'mouseover', G.MouseEvent, true, old);
        one(el, 'mouseenter', G.MouseEvent, false, old);
        ptr.el = el;
      }
      // Inside another site's frame the moves are the frame's, in its own coordinates.
      if (__hk.xframeIs && __hk.xframeIs(el)) {
        if (!fpts.length || fpts[fpts.length - 1][0] !== el) fpts.push([el, []]);
        fpts[fpts.length - 1][1].push([x, y, pts[i][2]]);
        continue;
      }
      one(el, 'pointermove', G.PointerEvent, true, null);
      one(el, 'mousemove', G.MouseEvent, true, null);
    }
    for (i = 0; i < fpts.length; i++) __hk.xframeMoves(fpts[i][0], fpts[i][1]);
  }
  __fireImpl = function (i, fields, kind) {
    // Pointer moves and scroll reports are no interaction that may start playback.
    if (i !== 999998 && i !== 999999) __uact = 1;
    __clearStep();
    __fromLive = 0;
    __pump('bxPull');
    var st = {path: null, pt: null, ch: []};
    applyFields(fields, st);
    if (st.path) moves(st.path);
    if (i === 999998) { __tstart(); return __msgs(); }
    var el = __N[i];
    if (el && el.canvas && el.nodeType === undefined) { cvFire(el, st.pt); __tstart(); return __msgs(); }
    if (el && el.xf && el.nodeType === undefined) {
      if (__hk.xframeFire) __hk.xframeFire(el, st.pt, kind);
      __tstart();
      return __msgs();
    }
    if (!el || el.nodeType !== 1) return '';
    kind = kind || 'click';
    if (kind === 'submit') submitFrom(el.localName === 'form' ? el : formOf(el) || el);
    // A field whose new value came with the event has had its change already.
    else if (kind === 'change') { if (st.ch.indexOf(el) < 0) changed(el); }
    else if (st.pt) clickAt(el, st.pt);
    else clickBare(el);
    __tstart();
    return __msgs();
  };
  __finishImpl = function () {
    __cur = -1;
    function ready(v) {
      try { doc.readyState = v; } catch (e) { /* redefined below */ }
      if (doc.readyState !== v)
        Object.defineProperty(doc, 'readyState', {value: v, writable: true, configurable: true});
    }
    ready('interactive');
    __fireOn(doc, 'readystatechange', false);
    __fireOn(doc, 'DOMContentLoaded', true);
    ready('complete');
    __fireOn(doc, 'readystatechange', false);
    // The page's load reaches the window only, at its target phase.
    var ev = __trusted(new G.Event('load'));
    __setF(ev, 'target', doc);
    __invoke(G, ev, 2);
    __setF(ev, 'currentTarget', null);
    __setF(ev, 'eventPhase', 0);
    if (typeof G.onload !== 'function' && doc.body) {
      var h = __handler(doc.body, 'load');
      if (h) { try { h.call(G, ev); } catch (e) { __uncaught(e); } }
    }
    __tstart();
    return __msgs();
  };

  // ---- element interface
  var NS_HTML = 'http://www.w3.org/1999/xhtml', NS_SVG = 'http://www.w3.org/2000/svg',
    NS_XML = 'http://www.w3.org/XML/1998/namespace', NS_XMLNS = 'http://www.w3.org/2000/xmlns/';
  var HTML_TAGS = ('a abbr acronym address applet area article aside audio b base basefont bdi bdo bgsound big ' +
    'blink blockquote body br button canvas caption center cite code col colgroup data datalist dd del details dfn ' +
    'dialog dir div dl dt em embed fieldset figcaption figure font footer form frame frameset h1 h2 h3 h4 h5 h6 ' +
    'head header hgroup hr html i iframe image img input ins isindex kbd keygen label legend li link listing main ' +
    'map mark marquee menu menuitem meta meter multicol nav nextid nobr noembed noframes noscript object ol optgroup ' +
    'option output p param picture plaintext pre progress q rb rp rt rtc ruby s samp script search section select ' +
    'slot small source spacer span strike strong style sub summary sup table tbody td template textarea tfoot th ' +
    'thead time title tr track tt u ul var video wbr xmp').split(' ');
  var FOREIGN = set(('svg math animate animatemotion animatetransform circle clippath defs desc ellipse feblend ' +
    'fecolormatrix fecomponenttransfer fecomposite feconvolvematrix fediffuselighting fedisplacementmap ' +
    'fedistantlight fedropshadow feflood fefunca fefuncb fefuncg fefuncr fegaussianblur feimage femerge ' +
    'femergenode femorphology feoffset fepointlight fespecularlighting fespotlight fetile feturbulence filter ' +
    'foreignobject g line lineargradient marker mask metadata mpath path pattern polygon polyline radialgradient ' +
    'rect set stop switch symbol text textpath tspan use view mi mn mo ms mtext mrow mfrac msqrt mroot msub msup ' +
    'msubsup mtable mtr mtd annotation semantics').split(' '));
  // Every member a tag prototype may receive lives here; SVG, MathML and other-namespace elements use it whole.
  var Full = Object.create(HTMLElement.prototype);
  function sA(e, k) { var v = e._a[k]; return v === undefined ? '' : v; }
  function reflect(proto, prop, attr) {
    def(proto, prop, function () { return sA(this, attr); }, function (v) { setAttr(this, attr, String(v)); });
  }
  function flag(proto, prop, attr) {
    def(proto, prop, function () { return OP.call(this._a, attr); }, function (v) {
      if (v) setAttr(this, attr, ''); else this.removeAttribute(attr);
    });
  }
  function resolved(e, k) {
    var v = e._a[k];
    if (v === undefined) return '';
    var a = __abs(v);
    return a === null ? v : a;
  }
  function list(a) {
    Object.defineProperty(a, 'item', {value: function (i) { return this[i >>> 0] || null; }, configurable: true});
    return a;
  }
  function named(a, byId) {
    list(a);
    Object.defineProperty(a, 'namedItem', {value: function (n) {
      n = String(n);
      for (var i = 0; i < this.length; i++) if (this[i]._a.id === n || (!byId && this[i]._a.name === n)) return this[i];
      return null;
    }, configurable: true});
    return a;
  }
  // Elements also reachable by name or id, the first one winning and no array member hidden.
  function byNames(a) {
    for (var i = 0; i < a.length; i++) {
      var e = a[i];
      [e._a.id, e._a.name].forEach(function (k) {
        if (k !== undefined && k !== '' && !(k in a) && !/^\d+$/.test(k))
          Object.defineProperty(a, k, {value: e, configurable: true, writable: true});
      });
    }
    return a;
  }

  reflect(Element.prototype, 'slot', 'slot');
  ['title', 'lang', 'dir', 'accessKey:accesskey', 'contentEditable:contenteditable', 'nonce', 'popover',
    'enterKeyHint:enterkeyhint', 'inputMode:inputmode', 'autocapitalize'].forEach(function (p) {
    var s = p.split(':');
    reflect(HTMLElement.prototype, s[0], s[1] || s[0]);
  });
  ['hidden', 'inert', 'draggable', 'autofocus'].forEach(function (p) { flag(HTMLElement.prototype, p, p); });
  ['name', 'alt', 'rel', 'target', 'placeholder', 'htmlFor:for', 'httpEquiv:http-equiv'].forEach(function (p) {
    var s = p.split(':');
    reflect(Full, s[0], s[1] || s[0]);
  });
  ['disabled', 'readOnly:readonly', 'required', 'multiple', 'noValidate:novalidate', 'open', 'defer', 'async',
    'defaultChecked:checked', 'defaultSelected:selected'].forEach(function (p) {
    var s = p.split(':');
    flag(Full, s[0], s[1] || s[0].toLowerCase());
  });
  def(HTMLElement.prototype, 'translate', function () { return sA(this, 'translate').toLowerCase() !== 'no'; },
    function (v) { setAttr(this, 'translate', v ? 'yes' : 'no'); });
  def(HTMLElement.prototype, 'spellcheck', function () { return true; }, function () {});
  def(HTMLElement.prototype, 'isContentEditable', function () {
    var v = this._a.contenteditable; return v !== undefined && (v === '' || v.toLowerCase() === 'true');
  });
  def(HTMLElement.prototype, 'tabIndex', function () {
    var n = parseInt(this._a.tabindex, 10); return isNaN(n) ? -1 : n;
  }, function (v) { setAttr(this, 'tabindex', String(v | 0)); });
  ['innerText', 'outerText'].forEach(function (k) {
    def(HTMLElement.prototype, k, function () { return textOf(this); }, k === 'innerText' ? function (v) {
      replaceKids(this, v === null || v === undefined || v === '' ? null : mkText(null, String(v)));
    } : undefined);
  });
  function box(e, k) { var b = boxOf(e); return b && typeof b[k] === 'number' ? b[k] : 0; }
  def(HTMLElement.prototype, 'offsetParent', function () {
    return this._p && rootOf(this) === __doc ? __doc.body : null;
  });
  def(HTMLElement.prototype, 'offsetTop', function () { return box(this, 'y'); });
  def(HTMLElement.prototype, 'offsetLeft', function () { return box(this, 'x'); });
  def(HTMLElement.prototype, 'offsetWidth', function () { return box(this, 'w'); });
  def(HTMLElement.prototype, 'offsetHeight', function () { return box(this, 'h'); });
  ['scrollTop', 'scrollLeft'].forEach(function (k) {
    def(Element.prototype, k, function () { return this['_' + k] || 0; }, function (v) { this['_' + k] = +v || 0; });
  });
  def(Element.prototype, 'scrollWidth', function () { return box(this, 'w'); });
  def(Element.prototype, 'scrollHeight', function () { return box(this, 'h'); });
  def(Element.prototype, 'clientWidth', function () { return box(this, 'w'); });
  def(Element.prototype, 'clientHeight', function () { return box(this, 'h'); });
  def(Element.prototype, 'clientTop', function () { return 0; });
  def(Element.prototype, 'clientLeft', function () { return 0; });
  def(Element.prototype, 'shadowRoot', function () { return this._shr || null; });
  methods(HTMLElement.prototype, {
    attachInternals: function () { return {}; },
    showPopover: function () {}, hidePopover: function () {},
    togglePopover: function () { return false; },
    toString: function () {
      var n = this.localName; return '[object HTML' + n.charAt(0).toUpperCase() + n.slice(1) + 'Element]';
    }
  });
  def(HTMLElement.prototype, 'nodeName', Element.prototype.__lookupGetter__('nodeName'));
  def(HTMLElement.prototype, 'nodeType', function () { return 1; });

  // Identity and names
  def(Element.prototype, 'namespaceURI', function () {
    if (this._ns !== undefined) return this._ns;
    if (this.localName === 'svg') return NS_SVG;
    return NS_HTML;
  });
  def(Element.prototype, 'prefix', function () {
    var q = this._qn, i = q ? q.indexOf(':') : -1; return i > 0 ? q.slice(0, i) : null;
  });
  def(Element.prototype, 'firstElementChild', function () {
    var c = this._c || [];
    for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1) return c[i];
    return null;
  });
  def(Element.prototype, 'lastElementChild', function () {
    var c = this._c || [];
    for (var i = c.length - 1; i >= 0; i--) if (c[i].nodeType === 1) return c[i];
    return null;
  });
  def(Element.prototype, 'childElementCount', function () {
    var c = this._c || [], n = 0;
    for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1) n++;
    return n;
  });
  def(Element.prototype, 'attributes', function () {
    var e = this, r = [];
    Object.keys(e._a).forEach(function (k) {
      var a = {name: spelling(e, k), localName: k, value: e._a[k], nodeType: 2, specified: true,
        ownerElement: e};
      r.push(a);
      if (!(k in r)) Object.defineProperty(r, k, {value: a, configurable: true});
    });
    list(r);
    Object.defineProperty(r, 'getNamedItem', {value: function (n) {
      n = String(n).toLowerCase();
      for (var i = 0; i < this.length; i++) if (this[i].localName.toLowerCase() === n) return this[i];
      return null;
    }, configurable: true});
    return r;
  });

  // Attribute side effects, for every way an attribute changes.
  function attrHook(e, k) {
    if (k === 'style') delete e._sty;
    else if (k === 'value' && !e._dirty && (e.localName === 'input' || e.localName === 'textarea')) delete e._val;
    else if (k === 'src' && e.localName === 'img') {
      delete e._nat;
      if (e._a.src) __addTimer(function () { __fireOn(e, 'load', false); }, 0);
    }
    if (__hk.attr) __hk.attr(e, k);
  }
  var NAMEOK = /^[^\s"'>\/=\0]+$/;
  // A script's own spelling of an attribute name; the tree builder's names read lower-cased, as in browsers.
  function spelling(e, k) { return e._sa && e._sa[k] || k; }
  methods(Element.prototype, {
    getAttributeNames: function () {
      var e = this; return Object.keys(e._a).map(function (k) { return spelling(e, k); });
    },
    getAttributeNS: function (ns, n) { return this.getAttribute(n); },
    setAttributeNS: function (ns, q, v) { q = String(q); this.setAttribute(q.slice(q.lastIndexOf(':') + 1), v); },
    removeAttributeNS: function (ns, n) { this.removeAttribute(n); },
    hasAttributeNS: function (ns, n) { return this.hasAttribute(n); },
    toggleAttribute: function (n, force) {
      var k = attrKey(this, n);
      if (!NAMEOK.test(k)) throw fail('InvalidCharacterError');
      var has = OP.call(this._a, k);
      if (has && force !== true) { this.removeAttribute(k); return false; }
      if (!has && force !== false && (force === true || arguments.length < 2 || force === undefined)) {
        setAttr(this, k, '', String(n));
        return true;
      }
      return has;
    },
    getAttributeNode: function (n) {
      var k = attrKey(this, n);
      if (!OP.call(this._a, k)) return null;
      return {name: spelling(this, k), localName: k, value: this._a[k], nodeType: 2, specified: true,
        ownerElement: this};
    },
    getElementsByTagNameNS: function (ns, t) { return byTag(this, t); },
    getElementsByClassName: function (c) { return byClass(this, c); },
    append: function () { adopt(this, nodesOf(arguments)); },
    prepend: function () { var c = this._c; adopt(this, nodesOf(arguments), c && c.length ? 0 : undefined); },
    replaceChildren: function () { replaceKids(this, nodesOf(arguments)); },
    insertAdjacentElement: function (pos, node) { return adjacent(this, pos, need(node)); },
    insertAdjacentText: function (pos, t) { adjacent(this, pos, mkText(null, String(t))); },
    insertAdjacentHTML: function (pos, t) {
      var p = String(pos).toLowerCase(), outer = p === 'beforebegin' || p === 'afterend';
      var ctx = outer ? (this._p && this._p.nodeType === 1 ? this._p.localName : 'body') : this.localName;
      if (outer && !this._p) return;
      adjacent(this, p, markupFor(this, String(t), ctx));
    },
    setPointerCapture: function () {}, releasePointerCapture: function () {},
    hasPointerCapture: function () { return false; },
    scrollIntoView: function () {}, scroll: function () {}, scrollTo: function () {}, scrollBy: function () {},
    getClientRects: function () { return []; },
    getBoundingClientRect: function () {
      var b = boxOf(this) || {x: 0, y: 0, w: 0, h: 0}, x = b.x || 0, y = b.y || 0, w = b.w || 0, h = b.h || 0;
      return {x: x, y: y, left: x, top: y, width: w, height: h, right: x + w, bottom: y + h,
        toJSON: function () { return this; }};
    },
    animate: function () { return {finished: Promise.resolve(), cancel: function () {}, play: function () {},
      pause: function () {}, onfinish: null}; },
    getAnimations: function () { return []; }
  });
  function adjacent(e, pos, n) {
    switch (String(pos).toLowerCase()) {
      case 'beforebegin': if (!e._p) return null; adopt(e._p, n, e._p._c.indexOf(e)); break;
      case 'afterend': if (!e._p) return null; adopt(e._p, n, e._p._c.indexOf(e) + 1); break;
      case 'afterbegin': adopt(e, n, e._c && e._c.length ? 0 : undefined); break;
      case 'beforeend': adopt(e, n); break;
      default: throw fail('SyntaxError');
    }
    return n;
  }
  function byClass(root, c) {
    var want = String(c).split(/[ \t\n\f\r]+/).filter(Boolean), r = list([]);
    if (!want.length) return r;
    eachEl(root, function (e) {
      if (e === root) return;
      var cl = e._a['class'];
      if (cl === undefined) return;
      var have = ' ' + cl.replace(/[ \t\n\f\r]+/g, ' ') + ' ';
      for (var i = 0; i < want.length; i++) if (have.indexOf(' ' + want[i] + ' ') < 0) return;
      r.push(e);
    });
    return r;
  }
  def(Element.prototype, 'children', function () {
    var r = [], c = this._c; if (c) for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1) r.push(c[i]);
    return named(r);
  });

  // ---- token lists
  function DOMTokenList() { illegal(); }
  function mkTL(e, k) { var t = Object.create(DOMTokenList.prototype); t._e = e; t._k = k; return t; }
  function toks(t) {
    var v = t._e._a[t._k], r = [];
    if (v === undefined) return r;
    v.split(/[ \t\n\f\r]+/).forEach(function (x) { if (x && r.indexOf(x) < 0) r.push(x); });
    return r;
  }
  function tlWrite(t, l) { setAttr(t._e, t._k, l.join(' ')); }
  methods(DOMTokenList.prototype, {
    item: function (i) { var l = toks(this); i = +i; return i >= 0 && i < l.length ? l[i] : null; },
    contains: function (x) { return toks(this).indexOf(String(x)) >= 0; },
    add: function () {
      var l = toks(this), more = false;
      for (var i = 0; i < arguments.length; i++) {
        var x = String(arguments[i]);
        if (l.indexOf(x) < 0) { l.push(x); more = true; }
      }
      if (more || !OP.call(this._e._a, this._k)) tlWrite(this, l);
    },
    remove: function () {
      var l = toks(this), less = false;
      for (var i = 0; i < arguments.length; i++) {
        var at = l.indexOf(String(arguments[i]));
        if (at >= 0) { l.splice(at, 1); less = true; }
      }
      if (less) tlWrite(this, l);
    },
    toggle: function (x, force) {
      x = String(x);
      var has = this.contains(x);
      if (has && force !== true) { this.remove(x); return false; }
      if (!has && force !== false && (force === true || force === undefined)) { this.add(x); return true; }
      return has;
    },
    replace: function (a, b) {
      var l = toks(this), at = l.indexOf(String(a));
      if (at < 0) return false;
      b = String(b);
      var bt = l.indexOf(b);
      if (bt >= 0 && bt !== at) l.splice(at, 1); else l[at] = b;
      tlWrite(this, l);
      return true;
    },
    supports: function () { return true; },
    forEach: function (f, self) { var l = toks(this); for (var i = 0; i < l.length; i++) f.call(self, l[i], i, this); },
    toString: function () { return sA(this._e, this._k); },
    entries: function () { return toks(this).entries(); },
    values: function () { return toks(this).values(); },
    keys: function () { return toks(this).keys(); }
  });
  Object.defineProperty(DOMTokenList.prototype, Symbol.iterator, {value: DOMTokenList.prototype.values,
    writable: true, configurable: true});
  def(DOMTokenList.prototype, 'length', function () { return toks(this).length; });
  def(DOMTokenList.prototype, 'value', function () { return sA(this._e, this._k); },
    function (v) { setAttr(this._e, this._k, String(v)); });
  def(Element.prototype, 'classList', function () { return this._cl || (this._cl = mkTL(this, 'class')); },
    function (v) { setAttr(this, 'class', String(v)); });
  def(Full, 'relList', function () { return mkTL(this, 'rel'); });

  // ---- inline style
  var NOPX = set(['opacity', 'z-index', 'font-weight', 'line-height', 'flex', 'flex-grow', 'flex-shrink', 'order',
    'zoom']);
  function cssName(p, more) {
    p = String(p);
    if (p.slice(0, 2) === '--') return p;
    if (p === 'cssFloat') return 'float';
    var n = p.replace(/[A-Z]/g, function (c) { return '-' + c; }).toLowerCase();
    return (more ? /^(webkit|moz|ms|o|khtml)-/ : /^(webkit|moz|ms)-/).test(n) ? '-' + n : n;
  }
  function decls(e) {
    var t = e._a.style, r = [], at = Object.create(null);
    if (!t) return r;
    t.split(';').forEach(function (part) {
      var i = part.indexOf(':');
      if (i < 0) return;
      var n = part.slice(0, i).trim().toLowerCase(), v = part.slice(i + 1).trim();
      if (!n) return;
      if (at[n] !== undefined) r[at[n]][1] = v;
      else { at[n] = r.length; r.push([n, v]); }
    });
    return r;
  }
  function stWrite(e, l) {
    l = l.filter(function (d) { return d[1] !== ''; });
    if (!l.length) { e.removeAttribute('style'); return; }
    setAttr(e, 'style', l.map(function (d) { return d[0] + ': ' + d[1]; }).join('; ') + ';');
  }
  function stGet(e, n) {
    var l = decls(e);
    for (var i = 0; i < l.length; i++) if (l[i][0] === n) return l[i][1];
    return '';
  }
  function stSet(e, n, v) {
    if (v === null || v === undefined) v = '';
    if (typeof v === 'number' && v !== 0 && !NOPX[n] && isFinite(v)) v = v + 'px';
    v = String(v).replace(/\s*!\s*important\s*$/i, '').trim();
    var l = decls(e), hit = false;
    for (var i = 0; i < l.length; i++) if (l[i][0] === n) { l[i][1] = v; hit = true; }
    if (!hit) { if (v === '') return; l.push([n, v]); }
    stWrite(e, l);
  }
  function stRemove(e, n) {
    var l = decls(e), old = '';
    for (var i = 0; i < l.length; i++) if (l[i][0] === n) { old = l[i][1]; l.splice(i, 1); stWrite(e, l); break; }
    return old;
  }
  function cssKnows(n, v) { return typeof __cssok === 'function' ? !!__cssok(n, v) : true; }
  function stLen(e) { return decls(e).filter(function (d) { return cssKnows(d[0], d[1]); }).length; }
  function CSSStyleDeclaration() { illegal(); }
  var STAPI = {
    getPropertyValue: function (n) { return stGet(this._e, String(n).toLowerCase()); },
    setProperty: function (n, v) { stSet(this._e, String(n).toLowerCase(), v); },
    removeProperty: function (n) { return stRemove(this._e, String(n).toLowerCase()); },
    getPropertyPriority: function () { return ''; },
    item: function (i) { var l = decls(this._e); return l[i >>> 0] ? l[i >>> 0][0] : ''; }
  };
  methods(CSSStyleDeclaration.prototype, STAPI);
  function styleOf(e) {
    if (e._sty) return e._sty;
    var t = Object.create(CSSStyleDeclaration.prototype);
    t._e = e;
    var own = {cssText: 1, length: 1, cssFloat: 1, _e: 1, constructor: 1};
    e._sty = new Proxy(t, {
      get: function (o, p) {
        if (typeof p === 'symbol' || OP.call(STAPI, p) || p === '_e' || p === 'constructor') return o[p];
        if (p === 'cssText') return sA(e, 'style');
        if (p === 'length') return stLen(e);
        if (/^\d+$/.test(p)) return STAPI.item.call(o, +p);
        var n = cssName(p), v = stGet(e, n);
        return v !== '' || p === 'cssFloat' || cssKnows(cssName(p, true)) ? v : undefined;
      },
      set: function (o, p, v) {
        if (typeof p === 'symbol' || p === 'length' || p === '_e') return true;
        if (p === 'cssText') { if (v === null || v === undefined || String(v) === '') e.removeAttribute('style');
          else setAttr(e, 'style', String(v)); return true; }
        stSet(e, cssName(p), v);
        return true;
      },
      has: function (o, p) {
        if (typeof p === 'symbol') return p in o;
        if (OP.call(own, p) || p in o) return true;
        if (/^\d+$/.test(p)) return +p < stLen(e);
        return cssKnows(cssName(p, true));
      },
      deleteProperty: function (o, p) { if (typeof p === 'string') stRemove(e, cssName(p)); return true; }
    });
    return e._sty;
  }
  def(HTMLElement.prototype, 'style', function () { return styleOf(this); }, function (v) {
    setAttr(this, 'style', String(v));
  });

  // ---- dataset
  function dashed(k) { return 'data-' + k.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }); }
  function camel(k) { return k.slice(5).replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); }); }
  function datasetOf(e) {
    if (e._ds) return e._ds;
    return (e._ds = new Proxy(Object.create(null), {
      get: function (o, p) { if (typeof p !== 'string') return undefined; var v = e._a[dashed(p)]; return v; },
      set: function (o, p, v) { if (typeof p === 'string') e.setAttribute(dashed(p), String(v)); return true; },
      deleteProperty: function (o, p) { if (typeof p === 'string') e.removeAttribute(dashed(p)); return true; },
      has: function (o, p) { return typeof p === 'string' && OP.call(e._a, dashed(p)); },
      ownKeys: function () {
        return Object.keys(e._a).filter(function (k) { return k.slice(0, 5) === 'data-'; }).map(camel);
      },
      getOwnPropertyDescriptor: function (o, p) {
        if (typeof p !== 'string' || !OP.call(e._a, dashed(p))) return undefined;
        return {value: e._a[dashed(p)], writable: true, enumerable: true, configurable: true};
      }
    }));
  }
  def(HTMLElement.prototype, 'dataset', function () { return datasetOf(this); });

  // ---- members of particular tags
  function elementsOf(f) {
    var r = [];
    eachEl(rootOf(f), function (x) {
      if (CONTROLS[x.localName] && formOf(x) === f) r.push(x);
    });
    return byNames(named(r));
  }
  var CONTROLS = set(['input', 'select', 'textarea', 'button', 'fieldset', 'output', 'object']);
  function optionsOf(s) { return byTag(s, 'option'); }
  function selIndex(s) {
    var o = optionsOf(s);
    for (var i = 0; i < o.length; i++) if (selOf(o[i])) return i;
    return o.length && s._a.multiple === undefined ? 0 : -1;
  }
  function setSelIndex(s, n) {
    var o = optionsOf(s);
    n = +n;
    for (var i = 0; i < o.length; i++) o[i]._sel = i === n;
    mutA();
  }
  function selectOf(o) {
    for (var p = o._p; p && p.nodeType === 1; p = p._p) if (p.localName === 'select') return p;
    return null;
  }
  function addOption(s, o, before) {
    if (before === null || before === undefined) { adopt(s, o); return; }
    if (typeof before === 'number') before = optionsOf(s)[before];
    if (before && before._p) adopt(before._p, o, before._p._c.indexOf(before));
    else adopt(s, o);
  }
  function resetForm(f) {
    eachEl(f, function (x) {
      var n = x.localName;
      if (n === 'input' || n === 'textarea' || n === 'select') {
        delete x._val; delete x._chk; delete x._dirty;
        if (n === 'select') optionsOf(x).forEach(function (o) { delete o._sel; });
      }
    });
    mutA();
  }
  function urlPart(k) {
    return function () {
      var h = resolved(this, 'href'), r = h ? __URLmod.parse(h) : null;
      if (!r) return k === 'protocol' ? ':' : '';
      var u = new G.URL(h);
      return u[k];
    };
  }
  var media = {
    buffered: function () { return {length: 0, start: function () { return 0; }, end: function () { return 0; }}; },
    currentTime: [function () { return this._ct || 0; }, function (v) { this._ct = +v || 0; }],
    duration: function () { return NaN; }, ended: function () { return false; },
    muted: [function () { return !!this._mu; }, function (v) { this._mu = !!v; }],
    paused: function () { return !this._pl; },
    playbackRate: [function () { return this._pr === undefined ? 1 : this._pr; }, function (v) { this._pr = +v; }],
    volume: [function () { return this._vo === undefined ? 1 : this._vo; }, function (v) { this._vo = +v; }],
    preload: [function () { return sA(this, 'preload'); }, function (v) { setAttr(this, 'preload', String(v)); }],
    readyState: function () { return 0; }, networkState: function () { return 0; },
    seeking: function () { return false; }, videoWidth: function () { return 0; },
    videoHeight: function () { return 0; }, currentSrc: function () { return resolved(this, 'src'); }
  };
  for (var mk in media) {
    var mv = media[mk];
    if (typeof mv === 'function') def(Full, mk, mv); else def(Full, mk, mv[0], mv[1]);
  }
  methods(Full, {
    canPlayType: function () { return ''; }, load: function () {}, pause: function () { this._pl = false; },
    play: function () { this._pl = true; return Promise.resolve(); },
    submit: function () { __sub = mark(this) + 1; },
    requestSubmit: function (by) {
      var se = new G.SubmitEvent('submit', {bubbles: true, cancelable: true, submitter: by || null});
      if (__dispatch(this, se)) this.submit();
    },
    reset: function () { resetForm(this); },
    add: function (o, before) { addOption(this, o, before); },
    select: function () {}, setRangeText: function () {}, setSelectionRange: function () {},
    show: function () { setAttr(this, 'open', ''); }, showModal: function () { setAttr(this, 'open', ''); },
    close: function () { this.removeAttribute('open'); },
    getSVGDocument: function () { return this.contentDocument; },
    getNumberOfChars: function () { return textOf(this).length; },
    getContext: function () { return null; }, toBlob: function () {},
    toDataURL: function () { return 'data:,'; }, transferControlToOffscreen: function () { return null; },
    checkValidity: function () { return true; }, reportValidity: function () { return true; },
    setCustomValidity: function () {}
  });
  def(Full, 'action', function () { return this._a.action !== undefined ? resolved(this, 'action') : String(__URL); },
    function (v) { setAttr(this, 'action', String(v)); });
  def(Full, 'method', function () {
    var m = sA(this, 'method').toLowerCase(); return m === 'post' || m === 'dialog' ? m : 'get';
  }, function (v) { setAttr(this, 'method', String(v)); });
  def(Full, 'elements', function () { return elementsOf(this); });
  def(Full, 'length', function () {
    var n = this.localName;
    return n === 'select' ? optionsOf(this).length : n === 'form' ? elementsOf(this).length : undefined;
  });
  def(Full, 'checked', function () { return chkOf(this); }, function (v) { setChk(this, v); });
  def(Full, 'indeterminate', function () { return !!this._ind; }, function (v) { this._ind = !!v; });
  def(Full, 'files', function () { return list([]); });
  def(Full, 'complete', function () { return true; });
  def(Full, 'naturalWidth', function () { return __natSize(this)[0]; });
  def(Full, 'naturalHeight', function () { return __natSize(this)[1]; });
  def(Full, 'content', function () {
    if (this.localName === 'template') return __hk.tplContent ? __hk.tplContent(this) : (this._tc || null);
    return this.localName === 'meta' ? sA(this, 'content') : undefined;
  }, function (v) { if (this.localName !== 'template') setAttr(this, 'content', String(v)); });
  def(Full, 'contentDocument', function () { return __hk.frameDoc ? __hk.frameDoc(this) : null; });
  def(Full, 'contentWindow', function () { return __hk.frameWin ? __hk.frameWin(this) : null; });
  def(Full, 'control', function () { return labelControl(this); });
  def(Full, 'data', function () { return this.localName === 'object' ? resolved(this, 'data') : undefined; },
    function (v) { setAttr(this, 'data', String(v)); });
  def(Full, 'selected', function () { return selOf(this); }, function (v) {
    v = !!v;
    var s = selectOf(this);
    if (v && s && s._a.multiple === undefined) optionsOf(s).forEach(function (o) { o._sel = false; });
    this._sel = v;
    mutA();
  });
  def(Full, 'index', function () { var s = selectOf(this); return s ? Math.max(0, optionsOf(s).indexOf(this)) : 0; });
  def(Full, 'label', function () {
    return this._a.label !== undefined ? this._a.label : textOf(this).replace(/\s+/g, ' ').trim();
  }, function (v) { setAttr(this, 'label', String(v)); });
  def(Full, 'defaultValue', function () { return this.localName === 'textarea' ? textOf(this) : sA(this, 'value'); },
    function (v) {
      if (this.localName === 'textarea') this.textContent = v; else setAttr(this, 'value', String(v));
    });
  def(Full, 'form', function () { return formOf(this); });
  def(Full, 'hash', urlPart('hash'));
  def(Full, 'host', urlPart('host'));
  def(Full, 'hostname', urlPart('hostname'));
  def(Full, 'origin', urlPart('origin'));
  def(Full, 'pathname', urlPart('pathname'));
  def(Full, 'protocol', urlPart('protocol'));
  def(Full, 'search', urlPart('search'));
  ['href', 'src'].forEach(function (k) {
    def(Full, k, function () { return resolved(this, k); }, function (v) { setAttr(this, k, String(v)); });
  });
  def(Full, 'width', function () { var n = parseInt(this._a.width, 10); return isNaN(n) ? 0 : n; },
    function (v) { setAttr(this, 'width', String(v | 0)); });
  def(Full, 'height', function () {
    var n = parseInt(this._a.height, 10);
    if (!isNaN(n)) return n;
    if (this.localName === 'img') {
      var c = __hk.cssHeight ? __hk.cssHeight(this) : NaN;
      return typeof c === 'number' && !isNaN(c) ? Math.round(c) : this.naturalHeight;
    }
    return 0;
  }, function (v) { setAttr(this, 'height', String(v | 0)); });
  def(Full, 'labels', function () {
    var e = this, id = e._a.id, r = [];
    eachEl(rootOf(e), function (x) {
      if (x.localName === 'label' && ((id !== undefined && x._a['for'] === id) || (x._a['for'] === undefined &&
        contains(x, e)))) r.push(x);
    });
    return list(r);
  });
  def(Full, 'options', function () {
    var s = this, r = named(optionsOf(s));
    Object.defineProperty(r, 'add', {value: function (o, b) { addOption(s, o, b); }, configurable: true});
    Object.defineProperty(r, 'remove', {value: function (i) { var o = optionsOf(s)[i]; if (o) o.remove(); },
      configurable: true});
    Object.defineProperty(r, 'selectedIndex', {get: function () { return selIndex(s); },
      set: function (v) { setSelIndex(s, v); }, configurable: true});
    return r;
  });
  def(Full, 'selectedIndex', function () { return selIndex(this); }, function (v) { setSelIndex(this, v); });
  def(Full, 'selectedOptions', function () { return list(optionsOf(this).filter(selOf)); });
  def(Full, 'sheet', function () { return __hk.sheet ? __hk.sheet(this) : null; });
  def(Full, 'text', function () { return textOf(this); }, function (v) {
    replaceKids(this, v === null || v === undefined || v === '' ? null : mkText(null, String(v)));
  });
  def(Full, 'type', function () {
    var n = this.localName, t = this._a.type;
    if (t !== undefined) return t.toLowerCase();
    if (n === 'input') return 'text';
    if (n === 'button') return 'submit';
    if (n === 'select') return this._a.multiple !== undefined ? 'select-multiple' : 'select-one';
    return n === 'textarea' ? 'textarea' : '';
  }, function (v) { setAttr(this, 'type', String(v)); });
  def(Full, 'value', function () { return valueOf(this); }, function (v) {
    v = v === null || v === undefined ? '' : String(v);
    var n = this.localName;
    if (n === 'select') setSelect(this, v);
    else if (n === 'option' || n === 'li' || n === 'button' || n === 'param' || n === 'data') setAttr(this, 'value', v);
    else { this._val = v; mutA(); }
  });
  def(Full, 'validity', function () {
    return {valid: true, valueMissing: false, typeMismatch: false, patternMismatch: false, tooLong: false,
      tooShort: false, rangeUnderflow: false, rangeOverflow: false, stepMismatch: false, badInput: false,
      customError: false};
  });
  def(Full, 'validationMessage', function () { return ''; });
  def(Full, 'willValidate', function () { return true; });

  // ---- tables
  function kidsOf(e, names) {
    var r = [], c = e._c || [];
    for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1 && names[c[i].localName]) r.push(c[i]);
    return r;
  }
  var TR = set(['tr']), CELL = set(['td', 'th']), TBODY = set(['tbody']);
  function firstKid(e, n) { var k = kidsOf(e, set([n])); return k[0] || null; }
  function rowsOf(e) {
    if (e.localName !== 'table') return kidsOf(e, TR);
    var r = [], h = firstKid(e, 'thead'), f = firstKid(e, 'tfoot');
    if (h) r = r.concat(kidsOf(h, TR));
    (e._c || []).forEach(function (c) {
      if (c.nodeType !== 1) return;
      if (c.localName === 'tbody') r = r.concat(kidsOf(c, TR));
      else if (c.localName === 'tr') r.push(c);
    });
    if (f) r = r.concat(kidsOf(f, TR));
    return r;
  }
  def(Full, 'rows', function () { return named(rowsOf(this), true); });
  def(Full, 'tHead', function () { return firstKid(this, 'thead'); });
  def(Full, 'tFoot', function () { return firstKid(this, 'tfoot'); });
  def(Full, 'caption', function () { return firstKid(this, 'caption'); });
  def(Full, 'tBodies', function () { return list(kidsOf(this, TBODY)); });
  def(Full, 'cells', function () { return named(kidsOf(this, CELL), true); });
  def(Full, 'rowIndex', function () {
    var t = closest(this._p, function (x) { return x.localName === 'table'; });
    return t ? rowsOf(t).indexOf(this) : -1;
  });
  def(Full, 'sectionRowIndex', function () { return this._p ? kidsOf(this._p, TR).indexOf(this) : -1; });
  def(Full, 'cellIndex', function () { return this._p ? kidsOf(this._p, CELL).indexOf(this) : -1; });
  ['colSpan:colspan', 'rowSpan:rowspan'].forEach(function (p) {
    var s = p.split(':');
    def(Full, s[0], function () { var n = parseInt(this._a[s[1]], 10); return isNaN(n) || n < 1 ? 1 : n; },
      function (v) { setAttr(this, s[1], String(v >>> 0)); });
  });
  function newIn(p, tag, pos) { var e = mkEl(tag); adopt(p, e, pos); return e; }
  function firstPos(p) { return p._c && p._c.length ? 0 : undefined; }
  methods(Full, {
    insertRow: function (i) {
      var rows = rowsOf(this), n = rows.length;
      i = i === undefined ? -1 : +i | 0;
      if (this.localName !== 'table') {
        if (i < 0 || i >= n) return newIn(this, 'tr');
        return newIn(this, 'tr', this._c.indexOf(rows[i]));
      }
      if (i > n || i < -1) throw fail('IndexSizeError');
      if (n && i >= 0 && i < n) { var at = rows[i]; return newIn(at._p, 'tr', at._p._c.indexOf(at)); }
      var bodies = kidsOf(this, TBODY);
      if (bodies.length) return newIn(bodies[bodies.length - 1], 'tr');
      if (n) { var last = rows[n - 1]; return newIn(last._p, 'tr', last._p._c.indexOf(last) + 1); }
      return newIn(newIn(this, 'tbody'), 'tr');
    },
    deleteRow: function (i) {
      var rows = rowsOf(this);
      i = +i | 0;
      var r = i < 0 ? rows[rows.length - 1] : rows[i];
      if (r) r.remove();
    },
    insertCell: function (i) {
      var c = kidsOf(this, CELL);
      i = i === undefined ? -1 : +i | 0;
      if (i < 0 || i >= c.length) return newIn(this, 'td');
      return newIn(this, 'td', this._c.indexOf(c[i]));
    },
    deleteCell: function (i) {
      var c = kidsOf(this, CELL);
      i = +i | 0;
      var x = i < 0 ? c[c.length - 1] : c[i];
      if (x) x.remove();
    },
    createTHead: function () { return firstKid(this, 'thead') || newIn(this, 'thead', firstPos(this)); },
    createTFoot: function () { return firstKid(this, 'tfoot') || newIn(this, 'tfoot'); },
    createTBody: function () { return newIn(this, 'tbody'); },
    createCaption: function () { return firstKid(this, 'caption') || newIn(this, 'caption', firstPos(this)); },
    deleteTHead: function () { var x = firstKid(this, 'thead'); if (x) x.remove(); },
    deleteTFoot: function () { var x = firstKid(this, 'tfoot'); if (x) x.remove(); },
    deleteCaption: function () { var x = firstKid(this, 'caption'); if (x) x.remove(); }
  });

  // ---- tag prototypes and interface objects
  var TAGMEMBERS = [
    'action method elements noValidate requestSubmit submit reset|form', 'add|select', 'alt|img input area',
    'async defer|script',
    'buffered canPlayType currentTime duration ended load muted pause paused play playbackRate preload readyState ' +
      'volume networkState seeking|audio video',
    'videoWidth videoHeight|video', 'currentSrc|audio video img',
    'caption createCaption createTBody createTFoot createTHead deleteCaption deleteTFoot deleteTHead tBodies tFoot ' +
      'tHead|table',
    'cells rowIndex sectionRowIndex insertCell deleteCell|tr', 'cellIndex colSpan rowSpan|td th',
    'rows insertRow deleteRow|table thead tbody tfoot textarea',
    'checked defaultChecked indeterminate files|input', 'multiple|input select', 'placeholder readOnly|input textarea',
    'required|input select textarea button', 'select setRangeText setSelectionRange|input textarea',
    'close show showModal|dialog', 'open|dialog details', 'complete naturalHeight naturalWidth|img',
    'content|template meta', 'contentDocument contentWindow|iframe frame object', 'getSVGDocument|iframe object embed',
    'control|label', 'htmlFor|label output', 'data|object', 'defaultSelected selected index|option',
    'label|option optgroup track', 'defaultValue|input textarea output',
    'disabled|input select textarea button option optgroup fieldset link style',
    'form|input select textarea button option fieldset label output object legend',
    'getContext toBlob toDataURL transferControlToOffscreen|canvas',
    'hash host hostname origin pathname protocol search|a area', 'href|a area link base',
    'height width|img canvas iframe video input object embed', 'httpEquiv|meta',
    'labels|input select textarea button meter output progress', 'length|form select',
    'name|a button embed fieldset form iframe img input map meta object output param select slot textarea frame',
    'options selectedIndex selectedOptions|select', 'rel relList|a area link form', 'sheet|link style',
    'src|img script iframe input video audio source embed track frame', 'target|a area base form',
    'text|a script option title',
    'type|a button input link script source style object embed ol select textarea output fieldset',
    'value|input select textarea button option li data output progress meter param',
    'checkValidity reportValidity setCustomValidity validationMessage validity willValidate|input select textarea ' +
      'button form fieldset output object'
  ];
  var SHARED = {audio: 'media', video: 'media', h1: 'h', h2: 'h', h3: 'h', h4: 'h', h5: 'h', h6: 'h', td: 'cell',
    th: 'cell', q: 'quote', blockquote: 'quote', ins: 'mod', del: 'mod', thead: 'sec', tbody: 'sec', tfoot: 'sec'};
  function Elm(tag) { return mkEl(String(tag === undefined ? 'div' : tag).toLowerCase()); }
  Elm.prototype = Full;
  var inter = {}, tagProto = Object.create(null), tagCtor = Object.create(null), tagMem = {};
  TAGMEMBERS.forEach(function (row) {
    var s = row.split('|'), ms = s[0].split(' ');
    s[1].split(' ').forEach(function (t) { (tagMem[t] || (tagMem[t] = [])).push.apply(tagMem[t], ms); });
  });
  function tagFor(name, proto) {
    function T() {
      this._p = null; this._c = null; this.localName = name; this._a = Object.create(null); this._an = null;
    }
    T.prototype = proto;
    return T;
  }
  function buildProtos() {
    ownSetters(Full);
    HTML_TAGS.forEach(function (t) {
      var up = HTMLElement.prototype, sh = SHARED[t];
      if (sh) up = inter[sh] || (inter[sh] = Object.create(HTMLElement.prototype));
      var p = Object.create(up);
      Object.defineProperty(p, 'constructor', {value: Elm, writable: true, configurable: true});
      (tagMem[t] || []).forEach(function (m) {
        Object.defineProperty(p, m, Object.getOwnPropertyDescriptor(Full, m));
      });
      tagProto[t] = p;
      tagCtor[t] = tagFor(t, p);
    });
    for (var f in FOREIGN) tagCtor[f] = tagFor(f, Full);
  }
  // Creation by tag: the tag's own prototype, HTMLElement's for unknown and custom names.
  mkEl = function (name) {
    var T = tagCtor[name], e = T ? new T() : new ElN(name);
    if (name === 'style') __styEls.push(e);
    else if (name.indexOf('-') > 0) ceNames[name] = 1;
    return e;
  };

  var TAGNAME = {div: 'Div', span: 'Span', a: 'Anchor', p: 'Paragraph', img: 'Image', input: 'Input',
    button: 'Button', form: 'Form', ul: 'UList', ol: 'OList', li: 'LI', table: 'Table', tr: 'TableRow',
    td: 'TableCell', th: 'TableCell', select: 'Select', option: 'Option', textarea: 'TextArea', script: 'Script',
    style: 'Style', link: 'Link', iframe: 'IFrame', canvas: 'Canvas', video: 'Video', body: 'Body', head: 'Head',
    html: 'Html', meta: 'Meta', label: 'Label', template: 'Template', br: 'BR', hr: 'HR', pre: 'Pre'};
  Object.defineProperty(Node.prototype, Symbol.toStringTag, {configurable: true, get: function () {
    switch (this.nodeType) {
      case 1:
        if (!this._a) return 'Object';
        if (this.namespaceURI === NS_SVG) return 'SVGElement';
        return 'HTML' + (TAGNAME[this.localName] || '') + 'Element';
      case 3: return 'Text';
      case 8: return 'Comment';
      case 9: return 'HTMLDocument';
      case 11: return this._host ? 'ShadowRoot' : 'DocumentFragment';
    }
    return 'Node';
  }});
  var IFACES = {Anchor: 'a', Image: 'img', Paragraph: 'p', UList: 'ul', OList: 'ol', TableRow: 'tr',
    TableCell: 'cell', TextArea: 'textarea', IFrame: 'iframe', Media: 'media', Heading: 'h', Quote: 'quote',
    Mod: 'mod', TableSection: 'sec', Unknown: ''};
  ('Div Span Input Button Form Select Option Script Style Link Meta Table Body Head Html Canvas Video Audio ' +
    'Template Label LI Picture Source Dialog Details Slot Title Base Object Embed Frame Pre BR HR Area Map ' +
    'Progress Meter Output FieldSet Legend OptGroup DataList Track Time Data').split(' ').forEach(function (n) {
    IFACES[n] = n.toLowerCase();
  });
  function ifaces() {
    Object.keys(IFACES).forEach(function (n) {
      var t = IFACES[n], name = 'HTML' + n + 'Element';
      var C = {}[name] = function () { return ceIface ? ceIface(new.target) : illegal(); };
      Object.defineProperty(C, 'name', {value: name, configurable: true});
      var p = inter[t] || tagProto[t];
      if (p) C.prototype = p;
      else {
        C.prototype = Object.create(HTMLElement.prototype);
        Object.defineProperty(C, Symbol.hasInstance, {value: function () { return false; }});
      }
      G[name] = C;
    });
    G.HTMLIframeElement = G.HTMLIFrameElement;
    G.SVGElement = Elm;
    G.SVGSVGElement = Elm;
    G.DOMTokenList = DOMTokenList;
    G.CSSStyleDeclaration = CSSStyleDeclaration;
  }

  // ---- forms: FormData, Option and Image
  var NOPAIR = set(['submit', 'button', 'reset', 'image', 'file']);
  function formPairs(f) {
    var r = [];
    elementsOf(f).forEach(function (e) {
      var n = e._a.name, t = e.localName === 'input' ? typeOf(e) : '';
      if (n === undefined || n === '' || disabled(e) || e.localName === 'fieldset' || e.localName === 'object' ||
        e.localName === 'output') return;
      if (e.localName === 'button' || NOPAIR[t]) return;
      if ((t === 'checkbox' || t === 'radio') && !chkOf(e)) return;
      if (e.localName === 'select' && e._a.multiple !== undefined) {
        optionsOf(e).forEach(function (o) { if (selOf(o)) r.push([n, optValue(o)]); });
        return;
      }
      r.push([n, valueOf(e)]);
    });
    return r;
  }
  function formData() {
    var USP = G.URLSearchParams;
    function FormData(form) {
      if (!(this instanceof FormData)) throw new TypeError("Failed to construct 'FormData'");
      USP.call(this);
      if (form && form.nodeType === 1 && form.localName === 'form') this._p = formPairs(form);
    }
    FormData.prototype = Object.create(USP.prototype);
    Object.defineProperty(FormData.prototype, 'constructor', {value: FormData, writable: true, configurable: true});
    G.FormData = FormData;
    G.Option = function Option(text, value, defSel, sel) {
      var o = mkEl('option');
      if (text !== undefined) o.textContent = String(text);
      if (value !== undefined) setAttr(o, 'value', String(value));
      if (defSel) setAttr(o, 'selected', '');
      if (sel !== undefined) o._sel = !!sel;
      return o;
    };
    G.Option.prototype = tagProto.option;
    G.Image = function Image(w, h) {
      var i = mkEl('img');
      if (w !== undefined) setAttr(i, 'width', String(w));
      if (h !== undefined) setAttr(i, 'height', String(h));
      return i;
    };
    G.Image.prototype = tagProto.img;
  }

  // ---- the document interface
  function elsWhere(d, pred) { var r = []; eachEl(d, function (e) { if (e !== d && pred(e)) r.push(e); }); return r; }
  function docList(tag) { return function () { return named(byTag(this, tag)); }; }
  def(Document.prototype, 'title', function () {
    var t = byTag(this, 'title')[0];
    return t ? textOf(t).replace(/[ \t\n\f\r]+/g, ' ').trim() : '';
  }, function (v) {
    var t = byTag(this, 'title')[0];
    if (!t) {
      var h = this.head;
      if (!h) return;
      t = mkEl('title');
      adopt(h, t);
    }
    t.textContent = String(v);
  });
  def(Document.prototype, 'body', function () {
    var r = docEl(this, null), c = r ? r._c || [] : [];
    for (var i = 0; i < c.length; i++) if (c[i].localName === 'body' || c[i].localName === 'frameset') return c[i];
    return null;
  }, function (v) {
    var r = docEl(this, null), b = this.body;
    if (!r || !v || v.nodeType !== 1 || (v.localName !== 'body' && v.localName !== 'frameset'))
      throw fail('HierarchyRequestError');
    if (b === v) return;
    if (b) r.replaceChild(v, b); else adopt(r, v);
  });
  def(Document.prototype, 'location', function () { return G.location; }, function (v) { __navTo(v); });
  ['URL', 'documentURI', 'baseURI'].forEach(function (k) {
    def(Document.prototype, k, function () { return String(__URL); });
  });
  def(Document.prototype, 'domain', function () { return G.location.hostname; }, function () {});
  var DOCV = {referrer: '', characterSet: 'UTF-8', charset: 'UTF-8', inputEncoding: 'UTF-8',
    contentType: 'text/html', compatMode: 'CSS1Compat', hidden: false, fullscreenEnabled: false,
    visibilityState: 'visible'};
  Object.keys(DOCV).forEach(function (k) { def(Document.prototype, k, function () { return DOCV[k]; }); });
  def(Document.prototype, 'defaultView', function () {
    if (this._fr && __hk.frameWin) return __hk.frameWin(this._fr);
    return this._win || G;
  });
  def(Document.prototype, 'currentScript', function () {
    if (this !== __doc) return null;
    var dyn = __hk.dynScript ? __hk.dynScript() : null;
    if (dyn) return dyn;
    return __cur >= 0 ? __S[__cur] || null : null;
  });
  def(Document.prototype, 'forms', function () { return byNames(named(byTag(this, 'form'))); });
  def(Document.prototype, 'images', docList('img'));
  def(Document.prototype, 'scripts', docList('script'));
  def(Document.prototype, 'links', function () {
    return named(elsWhere(this, function (e) {
      return (e.localName === 'a' || e.localName === 'area') && e._a.href !== undefined;
    }));
  });
  def(Document.prototype, 'anchors', function () {
    return named(elsWhere(this, function (e) { return e.localName === 'a' && e._a.name !== undefined; }));
  });
  def(Document.prototype, 'childElementCount', Element.prototype.__lookupGetter__('childElementCount'));
  def(Document.prototype, 'firstElementChild', function () { return docEl(this, null); });
  def(Document.prototype, 'lastElementChild', Element.prototype.__lookupGetter__('lastElementChild'));
  def(Document.prototype, 'scrollingElement', function () { return docEl(this, null); });
  def(Document.prototype, 'implementation', function () { return impl; });

  // The all collection: callable, indexed by position or by id and name, equal to undefined for old pages.
  function allOf(d) {
    if (d._all) return d._all;
    function els() { return elsWhere(d, function () { return true; }); }
    function pick(x) {
      var l = els();
      if (typeof x === 'number' || (typeof x === 'string' && /^\d+$/.test(x))) return l[+x] || null;
      x = String(x);
      for (var i = 0; i < l.length; i++) if (l[i]._a.id === x || l[i]._a.name === x) return l[i];
      return null;
    }
    function HTMLAllCollection(x) { return pick(x); }
    var api = {item: function (x) { return pick(x); }, namedItem: function (x) { return pick(String(x)); }};
    var all = new Proxy(HTMLAllCollection, {
      get: function (o, p) {
        if (p === Symbol.iterator) return function () { return els().values(); };
        if (typeof p === 'symbol') return o[p];
        if (p === 'length') return els().length;
        if (OP.call(api, p)) return api[p];
        if (/^\d+$/.test(p)) return els()[+p];
        var e = pick(p);
        return e || o[p];
      },
      has: function (o, p) {
        if (typeof p === 'symbol') return p in o;
        if (p === 'length' || OP.call(api, p)) return true;
        if (/^\d+$/.test(p)) return +p < els().length;
        return !!pick(p);
      }
    });
    d._all = typeof __htmldda === 'function' ? __htmldda(all) : all;
    return d._all;
  }
  def(Document.prototype, 'all', function () { return allOf(this); });

  // Element names: a letter, "_", ":" or a character from U+00C0 on first, then also digits, ".", "-" and U+00B7.
  var NAME_HTML = /^[a-z_:\u00c0-\uffff][a-z0-9_.:\-\u00b7\u00c0-\uffff]*$/;
  var NAME_NS = /^[A-Za-z_:\u00c0-\uffff][A-Za-z0-9_.:\-\u00b7\u00c0-\uffff]*$/;
  function nameErr(n, kind) { return DOMException(n, kind); }
  function own(d, n) { if (d !== __doc) n._od = d; return n; }
  function createNS(d, ns, q) {
    q = String(q);
    ns = ns === undefined || ns === null || ns === '' ? null : String(ns);
    if (!NAME_NS.test(q)) throw nameErr(q, 'InvalidCharacterError');
    var c = q.indexOf(':'), prefix = null, local = q;
    if (c >= 0) {
      prefix = q.slice(0, c);
      local = q.slice(c + 1);
      if (!prefix || !local || local.indexOf(':') >= 0) throw nameErr(q, 'NamespaceError');
    }
    if ((prefix !== null && ns === null) || (prefix === 'xml' && ns !== NS_XML) ||
      ((prefix === 'xmlns' || q === 'xmlns') !== (ns === NS_XMLNS))) throw nameErr(q, 'NamespaceError');
    if (ns === NS_HTML) return own(d, mkEl(local.toLowerCase()));
    var e = FOREIGN[local] && ns === NS_SVG ? mkEl(local) : new ElN(local);
    if (!FOREIGN[local] || ns !== NS_SVG) Object.setPrototypeOf(e, Full);
    e._ns = ns;
    e._qn = q;
    return own(d, e);
  }
  function createEl(d, n) {
    n = String(n).toLowerCase();
    if (!NAME_HTML.test(n)) throw nameErr(n, 'InvalidCharacterError');
    var e = own(d, mkEl(n));
    if (__hk.created) __hk.created(e, d);
    return e;
  }
  function auxWrite(d, t) {
    if (d._wb === undefined) d.open();
    d._wb += t;
  }
  methods(Document.prototype, {
    createElement: function (n) { return createEl(this, n); },
    createElementNS: function (ns, q) { return createNS(this, ns, q); },
    getElementsByName: function (n) {
      n = String(n); return elsWhere(this, function (e) { return e._a.name === n; });
    },
    getElementsByTagNameNS: function (ns, t) { return byTag(this, t); },
    getElementsByClassName: function (c) { return byClass(this, c); },
    importNode: function (n, deep) {
      var r = copyOf(need(n), !!deep);
      if (!r) return r;
      if (this === __doc) delete r._od; else r._od = this;
      if (__hk.upgradeTree) __hk.upgradeTree(r);
      return r;
    },
    adoptNode: function (n) {
      need(n);
      if (n._p) remove(n._p, n);
      if (this !== __doc) n._od = this; else delete n._od;
      return n;
    },
    execCommand: function () { return false; },
    queryCommandSupported: function () { return false; },
    elementFromPoint: function () { return this.body; },
    exitFullscreen: function () { return Promise.resolve(); },
    open: function () {
      if (this !== __doc) { this._wb = ''; removeAll(this); }
      return this;
    },
    close: function () {
      if (this === __doc || this._wb === undefined) return;
      var t = this._wb;
      delete this._wb;
      var h = mkEl('html');
      adopt(this, h);
      rawAppend(h, mkEl('head'));
      rawAppend(h, mkEl('body'));
      buildDoc(this, t, false);
    },
    write: function () {
      var t = Array.prototype.join.call(arguments, '');
      if (this !== __doc) { auxWrite(this, t); return; }
      if (__hk.dynWrite && __hk.dynWrite(t)) return;
      if (__cur >= 0) __W[__cur] = (__W[__cur] || '') + t;
    },
    writeln: function () { this.write(Array.prototype.join.call(arguments, '') + '\n'); }
  });
  function DOMImplementation() { illegal(); }
  var impl = Object.create(DOMImplementation.prototype);
  methods(DOMImplementation.prototype, {
    createHTMLDocument: function () { var d = mkDoc(true); d._inert = 1; return d; },
    hasFeature: function () { return true; },
    createDocumentType: function (n, p, s) {
      n = String(n);
      if (!NAME_NS.test(n)) throw nameErr(n, 'InvalidCharacterError');
      if (n.charAt(0) === ':' || n.charAt(n.length - 1) === ':' || n.split(':').length > 2)
        throw nameErr(n, 'NamespaceError');
      return new TypeN(n, String(p === undefined ? '' : p), String(s === undefined ? '' : s));
    },
    createDocument: function (ns, q, dt) {
      var d = mkDoc(false);
      d._xml = 1;
      if (dt) adopt(d, dt);
      if (q !== undefined && q !== null && String(q) !== '') adopt(d, createNS(d, ns, q));
      return d;
    }
  });

  // ---- cookies
  var CTL = /[\x00-\x08\x0a-\x1f\x7f]/;
  function ckPairs() { return String(__CK || '').split(/;\s*/).filter(function (p) { return p !== ''; }); }
  function ckWrite(v) {
    v = String(v);
    // A cookie with control bytes would break the result's lines; a script may not set HttpOnly ones.
    if (CTL.test(v)) { __dbgNote('cookie z bajtami sterujacymi pominiety'); return; }
    var parts = v.split(';'), attrs = parts.slice(1).map(function (p) { return p.trim(); });
    var low = attrs.map(function (a) { return a.toLowerCase(); });
    if (low.some(function (a) { return a === 'httponly' || a.slice(0, 9) === 'httponly='; })) {
      __dbgNote('cookie HttpOnly ze skryptu pominiety');
      return;
    }
    var maxAge = null, expires = null;
    low.forEach(function (a, i) {
      var eq = a.indexOf('='), k = (eq < 0 ? a : a.slice(0, eq)).trim();
      var val = eq < 0 ? '' : attrs[i].slice(eq + 1).trim();
      if (k === 'max-age') maxAge = val;
      else if (k === 'expires') expires = val;
    });
    var gone = false;
    if (maxAge !== null) gone = /^\s*-?\d+\s*$/.test(maxAge) && +maxAge <= 0;
    else if (expires !== null) {
      var t = Date.parse(expires);
      if (!isNaN(t)) {
        // The browser's clock may differ from the page's: the lifetime goes relative to now.
        var secs = Math.round((t - Date.now()) / 1000);
        v = [parts[0]].concat(attrs.filter(function (x, i) { return !/^expires\s*=/.test(low[i]); }))
          .join('; ') + '; max-age=' + secs;
        gone = secs <= 0;
      }
    }
    var line = __SC.join('\n');
    if ((line ? line.length + 1 : 0) + v.length > 1023) {
      __dbgNote('cookie nie miesci sie w wyniku - pominiety');
      return;
    }
    __SC.push(v);
    var first = parts[0], eqn = first.indexOf('='), name = (eqn < 0 ? '' : first.slice(0, eqn)).trim();
    var pair = first.trim(), keep = ckPairs().filter(function (p) {
      var i = p.indexOf('='); return (i < 0 ? '' : p.slice(0, i)).trim() !== name;
    });
    if (!gone) keep.push(pair);
    __CK = keep.join('; ');
  }
  function __dbgNote(t) { if (typeof __dbg === 'function') { try { __dbg(t); } catch (e) { /* best effort */ } } }
  def(Document.prototype, 'cookie', function () { return this === __doc ? ckPairs().join('; ') : ''; },
    function (v) { if (this === __doc) ckWrite(v); });

  // ---- XML
  var XREF = /&(?:#[xX]([0-9A-Fa-f]+)|#([0-9]+)|(lt|gt|amp|quot|apos));/g;
  var XENT = {lt: '<', gt: '>', amp: '&', quot: '"', apos: "'"};
  function xdec(s) {
    if (s.indexOf('&') < 0) return s;
    return s.replace(XREF, function (m, hx, dd, nm) {
      if (nm) return XENT[nm];
      var c = hx !== undefined ? parseInt(hx, 16) : parseInt(dd, 10);
      return c > 0 && c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff) ? String.fromCodePoint(c) : '\ufffd';
    });
  }
  // Builds with an explicit current element, so nesting depth costs no stack.
  function parseXML(s) {
    s = String(s);
    var d = mkDoc(true), top = d;
    d._xml = 1;
    try { d.removeChild(d.documentElement); } catch (e) { top = d.body; }
    var cur = top, i = 0, n = s.length;
    var ATTR = /\s*([^\s=\/>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?/y;
    while (i < n) {
      var lt = s.indexOf('<', i);
      if (lt < 0) lt = n;
      if (lt > i) {
        var t = s.slice(i, lt);
        if (/\S/.test(t) || cur !== top) rawAppend(cur, mkText(null, xdec(t)));
      }
      if (lt >= n) break;
      i = lt;
      if (s.startsWith('<![CDATA[', i)) {
        var ce = s.indexOf(']]>', i + 9);
        if (ce < 0) ce = n;
        rawAppend(cur, mkText(null, s.slice(i + 9, ce)));
        i = ce + 3;
        continue;
      }
      if (s.startsWith('<!--', i)) {
        var me = s.indexOf('-->', i + 4);
        i = me < 0 ? n : me + 3;
        continue;
      }
      if (s.charAt(i + 1) === '?' || s.charAt(i + 1) === '!') {
        var ge = s.indexOf('>', i), sb = s.indexOf('[', i);
        // A document type's internal subset holds ">" of its own: it is skipped whole (its entities unused).
        if (sb >= 0 && sb < ge && /^<!doctype/i.test(s.slice(i, i + 9))) {
          var se = s.indexOf(']', sb);
          ge = se < 0 ? -1 : s.indexOf('>', se);
        }
        i = ge < 0 ? n : ge + 1;
        continue;
      }
      if (s.charAt(i + 1) === '/') {
        var ee = s.indexOf('>', i);
        i = ee < 0 ? n : ee + 1;
        if (cur !== top) cur = cur._p;
        continue;
      }
      var j = i + 1;
      while (j < n && !/[\s\/>]/.test(s.charAt(j))) j++;
      var el = d.createElement(s.slice(i + 1, j));
      ATTR.lastIndex = j;
      for (;;) {
        var m = ATTR.exec(s);
        if (!m) break;
        var v = m[2] !== undefined ? m[2] : m[3] !== undefined ? m[3] : m[4] !== undefined ? m[4] : '';
        try { el.setAttribute(m[1], xdec(v)); } catch (e) { /* an invalid attribute is left out */ }
        j = ATTR.lastIndex;
      }
      while (j < n && /\s/.test(s.charAt(j))) j++;
      var empty = s.charAt(j) === '/';
      var gt = s.indexOf('>', j);
      i = gt < 0 ? n : gt + 1;
      rawAppend(cur, el);
      if (!empty) cur = el;
    }
    mut();
    return d;
  }
  __parseXML = parseXML;
  function DOMParser() {}
  methods(DOMParser.prototype, {
    parseFromString: function (text, type) {
      type = String(type);
      if (/xml/.test(type) && !/xhtml/.test(type)) return parseXML(text);
      var d = mkDoc(true);
      d._inert = 1;
      var f = parseFrag(String(text), 'body', false);
      adopt(d.body, f);
      return d;
    }
  });

  buildProtos();
  ifaces();
  formData();

  // ---- selectors
  // One compiler and matcher for the queries, matches and closest, and the style cascade. A compiled selector is
  // {g: groups, tag: the right-hand tag every group shares or null}; a group lists its compounds from the right,
  // each with the combinator that leads to the next one on its left.
  var selCache = new Map();
  var NTH = set(['nth-child', 'nth-last-child', 'nth-of-type', 'nth-last-of-type']);
  var LOGIC = set(['not', 'is', 'where', 'matches', 'has']);
  var PSEUDO = set(['first-child', 'last-child', 'only-child', 'first-of-type', 'last-of-type', 'only-of-type',
    'nth-child', 'nth-last-child', 'nth-of-type', 'nth-last-of-type', 'not', 'is', 'where', 'matches', 'has',
    'checked', 'selected', 'disabled', 'enabled', 'empty', 'root', 'scope', 'link', 'any-link', 'visited', 'hover',
    'active', 'focus-visible', 'focus', 'focus-within', 'target', 'required', 'optional', 'read-only', 'read-write',
    'placeholder-shown', 'defined', 'valid', 'invalid', 'indeterminate', 'lang']);
  var FORMISH = set(['input', 'button', 'select', 'textarea', 'option', 'optgroup', 'fieldset']);
  function selErr(text) { return DOMException("'" + text + "' is not a valid selector", 'SyntaxError'); }
  function isWs(c) { return c === 32 || c === 9 || c === 10 || c === 13 || c === 12; }
  function identCh(c) {
    return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 45 ||
      c >= 0xa0 || c === 92;
  }
  function isHex(c) { return (c >= 48 && c <= 57) || (c >= 65 && c <= 70) || (c >= 97 && c <= 102); }
  // A selector text read left to right; every reader throws the selector's SyntaxError on a fault.
  function SelReader(t, whole) { this.t = t; this.i = 0; this.whole = whole; }
  SelReader.prototype.bad = function () { return selErr(this.whole); };
  SelReader.prototype.ws = function () {
    var t = this.t, n = 0;
    while (this.i < t.length && isWs(t.charCodeAt(this.i))) { this.i++; n++; }
    return n;
  };
  SelReader.prototype.ident = function () {
    var t = this.t, out = '';
    while (this.i < t.length) {
      var c = t.charCodeAt(this.i);
      if (!identCh(c)) break;
      if (c !== 92) { out += t.charAt(this.i++); continue; }
      this.i++;
      if (this.i >= t.length) throw this.bad();
      var h = '';
      while (h.length < 6 && this.i < t.length && isHex(t.charCodeAt(this.i))) h += t.charAt(this.i++);
      if (h) {
        var cp = parseInt(h, 16);
        out += cp === 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ? '\ufffd' : String.fromCodePoint(cp);
        if (this.i < t.length && isWs(t.charCodeAt(this.i))) this.i++;
      } else {
        out += t.charAt(this.i++);
      }
    }
    return out;
  };
  SelReader.prototype.need = function () { var s = this.ident(); if (!s) throw this.bad(); return s; };
  SelReader.prototype.quoted = function () {
    var t = this.t, q = t.charAt(this.i++), out = '';
    while (this.i < t.length && t.charAt(this.i) !== q) {
      if (t.charAt(this.i) === '\\') {
        this.i++;
        if (this.i >= t.length) break;
        var h = '';
        while (h.length < 6 && this.i < t.length && isHex(t.charCodeAt(this.i))) h += t.charAt(this.i++);
        if (h) {
          var cp = parseInt(h, 16);
          out += cp === 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ? '\ufffd' : String.fromCodePoint(cp);
          if (this.i < t.length && isWs(t.charCodeAt(this.i))) this.i++;
          continue;
        }
        if (t.charAt(this.i) === '\n') { this.i++; continue; }
      }
      out += t.charAt(this.i++);
    }
    if (this.i >= t.length) throw this.bad();
    this.i++;
    return out;
  };
  // The text of a parenthesised argument, parentheses balanced, quoted parts taken whole.
  SelReader.prototype.arg = function () {
    var t = this.t, depth = 1, a = ++this.i;
    while (this.i < t.length) {
      var ch = t.charAt(this.i);
      if (ch === '\\') { this.i += 2; continue; }
      if (ch === '"' || ch === "'") { this.quoted(); continue; }
      if (ch === '(') depth++;
      else if (ch === ')' && --depth === 0) break;
      this.i++;
    }
    if (this.i >= t.length) throw this.bad();
    return t.slice(a, this.i++);
  };
  function nthOf(text, r) {
    var s = text.replace(/\s+of\s[\s\S]*$/i, '').trim().toLowerCase();
    if (s === 'odd') return [2, 1];
    if (s === 'even') return [2, 0];
    var m = /^([+-]?\d*)n\s*(?:([+-])\s*(\d+))?$/.exec(s);
    if (m) {
      var a = m[1] === '' || m[1] === '+' ? 1 : m[1] === '-' ? -1 : parseInt(m[1], 10);
      return [a, m[2] ? (m[2] === '-' ? -1 : 1) * parseInt(m[3], 10) : 0];
    }
    if (/^[+-]?\d+$/.test(s)) return [0, parseInt(s, 10)];
    throw r.bad();
  }
  function compound(r) {
    var c = {tag: null, id: null, cls: [], at: [], ps: [], pe: false, sc: false}, t = r.t, parts = 0;
    for (;;) {
      var ch = t.charAt(r.i), code = t.charCodeAt(r.i);
      if (ch === '*' || identCh(code)) {
        if (parts) throw r.bad();
        if (ch === '*') { r.i++; c.tag = '*'; }
        else {
          // Names are matched in lower case, and as written for elements of other namespaces (SVG's camel case).
          var raw = r.need();
          c.tag = raw.toLowerCase();
          if (raw !== c.tag) c.tagO = raw;
        }
        parts++;
        continue;
      }
      if (ch === '#') { r.i++; c.id = r.need(); parts++; continue; }
      if (ch === '.') { r.i++; c.cls.push(r.need()); parts++; continue; }
      if (ch === '[') {
        r.i++;
        r.ws();
        var at = {n: r.need().toLowerCase(), op: null, v: '', ci: false};
        r.ws();
        var op = t.charAt(r.i);
        if (op === '=') { at.op = '='; r.i++; }
        else if ('~|^$*'.indexOf(op) >= 0 && op && t.charAt(r.i + 1) === '=') { at.op = op + '='; r.i += 2; }
        else if (op !== ']') throw r.bad();
        if (at.op) {
          r.ws();
          var q = t.charAt(r.i);
          at.v = q === '"' || q === "'" ? r.quoted() : r.need();
          r.ws();
          var f = t.charAt(r.i);
          if (f === 'i' || f === 'I' || f === 's' || f === 'S') {
            at.ci = f === 'i' || f === 'I';
            r.i++;
            r.ws();
          }
          if (at.ci) at.v = at.v.toLowerCase();
        }
        if (t.charAt(r.i) !== ']') throw r.bad();
        r.i++;
        c.at.push(at);
        parts++;
        continue;
      }
      if (ch === ':') {
        r.i++;
        if (t.charAt(r.i) === ':') {
          r.i++;
          r.need();
          if (t.charAt(r.i) === '(') r.arg();
          c.pe = true;
          parts++;
          continue;
        }
        var p = {n: r.need().toLowerCase(), arg: null, sub: null, a: 0, b: 0};
        if (!PSEUDO[p.n]) throw r.bad();
        if (t.charAt(r.i) === '(') p.arg = r.arg();
        if (LOGIC[p.n] || NTH[p.n] || p.n === 'lang') {
          if (p.arg === null) throw r.bad();
          if (LOGIC[p.n]) {
            try { p.sub = parseSel(p.arg, p.n === 'has'); } catch (e) { throw r.bad(); }
          } else if (NTH[p.n]) {
            var ab = nthOf(p.arg, r);
            p.a = ab[0];
            p.b = ab[1];
          } else {
            p.arg = p.arg.trim().replace(/^(["'])(.*)\1$/, '$2').toLowerCase();
          }
        } else if (p.arg !== null) {
          throw r.bad();
        }
        c.ps.push(p);
        parts++;
        continue;
      }
      break;
    }
    if (!parts) throw r.bad();
    // A bare type selector is checked by its name alone.
    c.t = !!c.tag && c.tag !== '*' && c.id === null && !c.cls.length && !c.at.length && !c.ps.length && !c.pe;
    return c;
  }
  function parseSel(text, rel) {
    var r = new SelReader(text, text), groups = [], t = text;
    for (;;) {
      r.ws();
      var steps = [], comb = null, first = true;
      for (;;) {
        var ch = t.charAt(r.i);
        if (ch === '>' || ch === '+' || ch === '~') {
          if (!first && comb !== ' ' && comb !== null) throw r.bad();
          if (first) steps.push({c: {tag: null, id: null, cls: [], at: [], ps: [], pe: false, sc: true}, k: null});
          comb = ch;
          r.i++;
          r.ws();
          first = false;
          continue;
        }
        if (r.i >= t.length || ch === ',') break;
        if (!first && comb === null) throw r.bad();
        var c = compound(r);
        if (steps.length) steps[steps.length - 1].k = comb;
        steps.push({c: c, k: null});
        first = false;
        comb = r.ws() ? ' ' : null;
      }
      if (!steps.length || (comb !== null && comb !== ' ')) throw r.bad();
      steps[steps.length - 1].k = null;
      // Stored from the right: each step keeps the combinator to the compound on its left.
      var rs = [];
      for (var i = steps.length - 1; i >= 0; i--) rs.push({c: steps[i].c, k: i > 0 ? steps[i - 1].k : null});
      groups.push(rs);
      if (r.i >= t.length) break;
      r.i++;
      r.ws();
      if (r.i >= t.length) throw r.bad();
    }
    var tag;
    for (var g = 0; g < groups.length; g++) {
      var tg = groups[g][0].c.tag;
      if (!tg || tg === '*' || groups[g][0].c.tagO || (tag !== undefined && tag !== tg)) { tag = null; break; }
      tag = tg;
    }
    return {g: groups, tag: tag || null, rel: !!rel};
  }
  function compile(text) {
    text = String(text);
    var c = selCache.get(text);
    if (c) return c;
    try {
      c = parseSel(text, false);
    } catch (e) {
      throw selErr(text);
    }
    if (selCache.size > 400) selCache.clear();
    selCache.set(text, c);
    return c;
  }
  function parentEl(e) { var p = e._p; return p && p.nodeType === 1 ? p : null; }
  function prevEl(e) {
    var p = e._p;
    if (!p) return null;
    var c = p._c;
    for (var i = c.indexOf(e) - 1; i >= 0; i--) if (c[i].nodeType === 1) return c[i];
    return null;
  }
  function hasClass(e, name) {
    var v = e._a['class'];
    if (v === undefined) return false;
    if (e._clv !== v) { e._clv = v; e._cll = v.split(/[ \t\n\r\f]+/); }
    return e._cll.indexOf(name) >= 0;
  }
  function attrOk(e, t) {
    var v = e._a[t.n];
    if (v === undefined) return false;
    if (!t.op) return true;
    var w = t.v;
    if (t.ci) v = v.toLowerCase();
    switch (t.op) {
      case '=': return v === w;
      case '~=': return w !== '' && !/[ \t\n\r\f]/.test(w) && v.split(/[ \t\n\r\f]+/).indexOf(w) >= 0;
      case '|=': return v === w || v.startsWith(w + '-');
      case '^=': return w !== '' && v.startsWith(w);
      case '$=': return w !== '' && v.endsWith(w);
      default: return w !== '' && v.indexOf(w) >= 0;
    }
  }
  // The 1-based position of e among its element siblings (of its own tag when typed), from the end when last.
  function position(e, typed, last) {
    var p = e._p;
    if (!p) return 1;
    var c = p._c, n = 1, i = c.indexOf(e), name = e.localName, d = last ? 1 : -1;
    for (var j = i + d; j >= 0 && j < c.length; j += d) {
      var s = c[j];
      if (s.nodeType === 1 && (!typed || s.localName === name)) n++;
    }
    return n;
  }
  // Whether e is the first (last) element sibling, of its own tag when typed: a scan that stops at the first one.
  function edge(e, typed, last) {
    var p = e._p;
    if (!p) return true;
    var c = p._c, name = e.localName, d = last ? 1 : -1;
    for (var j = c.indexOf(e) + d; j >= 0 && j < c.length; j += d) {
      var s = c[j];
      if (s.nodeType === 1 && (!typed || s.localName === name)) return false;
    }
    return true;
  }
  function nthOk(pos, a, b) {
    if (a === 0) return pos === b;
    var k = (pos - b) / a;
    return k >= 0 && k === Math.floor(k);
  }
  function checkedOf(e) {
    if (e.localName === 'option') return selOf(e);
    if (e.localName !== 'input') return false;
    var ty = typeOf(e);
    if (ty !== 'checkbox' && ty !== 'radio') return false;
    return e._chk !== undefined ? !!e._chk : e._a.checked !== undefined;
  }
  function pseudoOk(e, p, scope) {
    var n = p.n, par;
    switch (n) {
      case 'first-child': case 'last-child': case 'only-child':
        par = e._p;
        if (par && par.nodeType !== 1) return false;
        if (n === 'first-child') return edge(e, false, false);
        if (n === 'last-child') return edge(e, false, true);
        return edge(e, false, false) && edge(e, false, true);
      case 'first-of-type': return edge(e, true, false);
      case 'last-of-type': return edge(e, true, true);
      case 'only-of-type': return edge(e, true, false) && edge(e, true, true);
      case 'nth-child': return nthOk(position(e, false, false), p.a, p.b);
      case 'nth-last-child': return nthOk(position(e, false, true), p.a, p.b);
      case 'nth-of-type': return nthOk(position(e, true, false), p.a, p.b);
      case 'nth-last-of-type': return nthOk(position(e, true, true), p.a, p.b);
      case 'not': return !matchSel(e, p.sub, scope);
      case 'is': case 'where': case 'matches': return matchSel(e, p.sub, scope);
      case 'has': return hasDesc(e, p.sub);
      case 'checked': return checkedOf(e);
      case 'selected': return e.localName === 'option' && selOf(e);
      case 'disabled': return !!FORMISH[e.localName] && e._a.disabled !== undefined;
      case 'enabled': return !!FORMISH[e.localName] && e._a.disabled === undefined;
      case 'empty':
        var c = e._c;
        if (c) for (var i = 0; i < c.length; i++) {
          var t = c[i].nodeType;
          if (t === 1 || (t === 3 && dataOf(c[i]).length)) return false;
        }
        return true;
      case 'root': return !!e._p && e._p.nodeType === 9;
      case 'scope': return scope ? e === scope : !!e._p && e._p.nodeType === 9;
      case 'link': return e.localName === 'a' && e._a.href !== undefined;
      case 'any-link': return (e.localName === 'a' || e.localName === 'area') && e._a.href !== undefined;
      case 'focus':
        var d = rootOf(e);
        return d.nodeType === 9 && d.activeElement === e;
      case 'focus-within':
        var dd = rootOf(e), ae = dd.nodeType === 9 ? dd.activeElement : null;
        return !!ae && contains(e, ae);
      case 'target':
        var h = G.location && G.location.hash ? String(G.location.hash).slice(1) : '';
        return h !== '' && e._a.id === h;
      case 'required': return e._a.required !== undefined;
      case 'optional': return e._a.required === undefined;
      case 'read-only': return e._a.readonly !== undefined;
      case 'read-write': return e._a.readonly === undefined;
      case 'placeholder-shown':
        if (e._a.placeholder === undefined) return false;
        var v = e._val !== undefined ? e._val : e.localName === 'textarea' ? textOf(e) : e._a.value;
        return !v;
      case 'defined': case 'valid': return true;
      case 'lang':
        for (var x = e; x && x.nodeType === 1; x = x._p) {
          var l = x._a.lang;
          if (l === undefined) continue;
          l = l.toLowerCase();
          return l === p.arg || l.startsWith(p.arg + '-');
        }
        return false;
      default: return false;
    }
  }
  function compoundOk(e, c, scope) {
    if (c.t) return e.localName === c.tag || e.localName === c.tagO;
    if (c.pe) return false;
    if (c.sc) return scope ? e === scope : !!e._p && e._p.nodeType === 9;
    if (c.tag && c.tag !== '*' && e.localName !== c.tag && e.localName !== c.tagO) return false;
    var a = e._a;
    if (c.id !== null && a.id !== c.id) return false;
    for (var i = 0; i < c.cls.length; i++) if (!hasClass(e, c.cls[i])) return false;
    for (i = 0; i < c.at.length; i++) if (!attrOk(e, c.at[i])) return false;
    for (i = 0; i < c.ps.length; i++) if (!pseudoOk(e, c.ps[i], scope)) return false;
    return true;
  }
  // One group against e, from its right-hand compound leftward. Each step finds the nearest element on its
  // axis (ancestors, earlier siblings) that matches the next compound; descendant and sibling steps keep that
  // point (a sibling with its index, so that stepping back costs no search) to look further from when a later
  // step fails, so the walk backtracks without recursion.
  function matchGroup(e, g, scope) {
    if (!compoundOk(e, g[0].c, scope)) return false;
    var back = null, i = 0, cur = e, n = g.length;
    for (;;) {
      if (i === n - 1) return true;
      var k = g[i].k, c = g[i + 1].c, nx = null, j;
      if (k === '>') {
        nx = parentEl(cur);
        if (nx && !compoundOk(nx, c, scope)) nx = null;
      } else if (k === ' ') {
        for (nx = parentEl(cur); nx && !compoundOk(nx, c, scope); nx = parentEl(nx));
        if (nx) (back || (back = [])).push(i + 1, nx, -1);
      } else if (cur._p) {
        var sc = cur._p._c;
        j = sibBefore(sc, sc.indexOf(cur) - 1);
        if (k === '+') nx = j >= 0 && compoundOk(sc[j], c, scope) ? sc[j] : null;
        else {
          while (j >= 0 && !compoundOk(sc[j], c, scope)) j = sibBefore(sc, j - 1);
          if (j >= 0) { nx = sc[j]; (back || (back = [])).push(i + 1, nx, j); }
        }
      }
      if (nx) { i++; cur = nx; continue; }
      // Back to the latest open choice: its next matching ancestor or earlier sibling.
      for (;;) {
        var bl = back ? back.length : 0;
        if (!bl) return false;
        var ti = back[bl - 3], te = back[bl - 2], tc = g[ti].c, nb = null;
        if (back[bl - 1] < 0) {
          for (nb = parentEl(te); nb && !compoundOk(nb, tc, scope); nb = parentEl(nb));
        } else {
          var bc = te._p._c;
          j = sibBefore(bc, back[bl - 1] - 1);
          while (j >= 0 && !compoundOk(bc[j], tc, scope)) j = sibBefore(bc, j - 1);
          if (j >= 0) { nb = bc[j]; back[bl - 1] = j; }
        }
        if (nb) { back[bl - 2] = nb; i = ti; cur = nb; break; }
        back.length = bl - 3;
      }
    }
  }
  function sibBefore(c, j) {
    for (; j >= 0; j--) if (c[j].nodeType === 1) return j;
    return -1;
  }
  function matchSel(e, sel, scope) {
    var g = sel.g;
    for (var i = 0; i < g.length; i++) if (matchGroup(e, g[i], scope)) return true;
    return false;
  }
  function hasDesc(e, sub) {
    var st = [], c = e._c;
    if (c) for (var i = c.length - 1; i >= 0; i--) st.push(c[i]);
    while (st.length) {
      var n = st.pop();
      if (n.nodeType !== 1) continue;
      if (matchSel(n, sub, e)) return true;
      c = n._c;
      if (c) for (i = c.length - 1; i >= 0; i--) st.push(c[i]);
    }
    return false;
  }
  var IDQ = /^#[A-Za-z0-9_-]+$/;
  function qs(root, text, one) {
    text = String(text);
    var t = text.trim(), r = [];
    // The id map knows the first element of each id; a repeated id is looked for by walking.
    if (IDQ.test(t) && treeRoot(root) === __doc && !idMap(__doc).dup[t.slice(1)]) {
      var e = __doc.getElementById(t.slice(1));
      if (e && e !== root && (root === __doc || contains(root, e))) r.push(e);
      return one ? r[0] || null : list(r);
    }
    var sel = compile(text), tag = sel.tag, scope = root.nodeType === 1 ? root : null;
    // A bare tag (or "*") on the page is its tag index entry as it stands.
    var g0 = sel.g.length === 1 && sel.g[0].length === 1 ? sel.g[0][0].c : null;
    if (g0 && root === __doc && g0.tag && !g0.tagO && g0.id === null && !g0.cls.length && !g0.at.length && !g0.ps.length &&
      !g0.pe && !g0.sc) {
      var tl = tagList(root, g0.tag);
      return one ? tl[0] || null : list(tl.slice());
    }
    if (tag && root.nodeType === 9 && root === __doc) {
      var l = tagList(root, tag);
      for (var i = 0; i < l.length; i++) {
        if (matchSel(l[i], sel, scope)) { if (one) return l[i]; r.push(l[i]); }
      }
      return one ? null : list(r);
    }
    var st = [], c = root._c;
    if (c) for (i = c.length - 1; i >= 0; i--) st.push(c[i]);
    while (st.length) {
      var n = st.pop();
      if (n.nodeType !== 1) continue;
      if ((!tag || n.localName === tag) && matchSel(n, sel, scope)) { if (one) return n; r.push(n); }
      c = n._c;
      if (c) for (i = c.length - 1; i >= 0; i--) st.push(c[i]);
    }
    return one ? null : list(r);
  }
  var queryMembers = {
    querySelector: function (s) { return qs(this, s, true); },
    querySelectorAll: function (s) { return qs(this, s, false); }
  };
  methods(Element.prototype, queryMembers);
  methods(Document.prototype, queryMembers);
  methods(DocumentFragment.prototype, queryMembers);
  function matchesMember(s) { return matchSel(this, compile(s), null); }
  methods(Element.prototype, {
    matches: matchesMember, webkitMatchesSelector: matchesMember, msMatchesSelector: matchesMember,
    mozMatchesSelector: matchesMember,
    closest: function (s) {
      var sel = compile(s);
      for (var e = this; e && e.nodeType === 1; e = e._p) if (matchSel(e, sel, null)) return e;
      return null;
    }
  });

  // ---- computed style, style sheets and media queries
  // Scripts get their answers from inline styles, a small cascade over the document's <style> elements and
  // defaults; linked sheets stay with the browser.

  var csSrc = null, csLists = [];
  var KW = {
    'white-space': 'normal pre nowrap pre-wrap pre-line break-spaces',
    'text-transform': 'none capitalize uppercase lowercase full-width',
    position: 'static relative absolute fixed sticky',
    display: 'none inline block inline-block flex inline-flex grid inline-grid table inline-table table-row ' +
      'table-cell table-caption table-column table-column-group table-row-group table-header-group ' +
      'table-footer-group list-item contents flow-root run-in',
    cursor: 'auto default none context-menu help pointer progress wait cell crosshair text vertical-text alias ' +
      'copy move no-drop not-allowed grab grabbing all-scroll col-resize row-resize nesw-resize nwse-resize ' +
      'zoom-in zoom-out',
    visibility: 'visible hidden collapse',
    'float': 'none left right'
  };
  for (var kwk in KW) KW[kwk] = set(KW[kwk].split(' ').concat(['inherit', 'initial', 'unset']));
  function kwOk(n, v) {
    if (n === 'z-index') return /^(auto|[+-]?\d+|inherit|initial|unset)$/i.test(v);
    var k = KW[n];
    if (!k) return true;
    v = v.toLowerCase();
    if (k[v]) return true;
    return n === 'cursor' && (/^(?:[nsew]|[ns][ew])-resize$/.test(v) || v.indexOf(',') >= 0);
  }
  var INHERITED = set(['color', 'font-size', 'font-family', 'font-weight', 'font-style', 'line-height',
    'text-align', 'text-transform', 'white-space', 'letter-spacing', 'word-spacing', 'cursor', 'visibility',
    'direction', 'list-style-type', 'text-indent', 'quotes']);
  var DISP = {li: 'list-item', table: 'table', tr: 'table-row', td: 'table-cell', th: 'table-cell'};
  ('div p ul ol h1 h2 h3 h4 h5 h6 form section article header footer nav main aside body html fieldset dl dd dt ' +
    'pre blockquote figure hr address details summary').split(' ').forEach(function (t) { DISP[t] = 'block'; });
  'head script style template title meta link'.split(' ').forEach(function (t) { DISP[t] = 'none'; });
  'select button input textarea'.split(' ').forEach(function (t) { DISP[t] = 'inline-block'; });
  var CSLIST = ['display', 'position', 'visibility', 'opacity', 'float', 'clear', 'box-sizing', 'width', 'height',
    'top', 'left', 'right', 'bottom', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left', 'padding-top',
    'padding-right', 'padding-bottom', 'padding-left', 'border-top-width', 'border-right-width',
    'border-bottom-width', 'border-left-width', 'color', 'background-color', 'font-size', 'font-style',
    'line-height', 'direction', 'overflow-x', 'overflow-y', 'z-index', 'cursor', 'text-transform',
    'text-decoration', 'white-space', 'transform', 'animation-name', 'transition-property'];
  var COLORS = {black: '0, 0, 0', white: '255, 255, 255', red: '255, 0, 0', green: '0, 128, 0', blue: '0, 0, 255',
    yellow: '255, 255, 0', lime: '0, 255, 0', navy: '0, 0, 128', gray: '128, 128, 128', grey: '128, 128, 128',
    silver: '192, 192, 192', maroon: '128, 0, 0', purple: '128, 0, 128', fuchsia: '255, 0, 255',
    olive: '128, 128, 0', teal: '0, 128, 128', aqua: '0, 255, 255', orange: '255, 165, 0'};
  function colorNorm(v) {
    var l = v.trim().toLowerCase(), m;
    if (OP.call(COLORS, l)) return 'rgb(' + COLORS[l] + ')';
    if (l === 'transparent') return 'rgba(0, 0, 0, 0)';
    if ((m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(l)))
      return 'rgb(' + [m[1], m[2], m[3]].map(function (h) { return parseInt(h + h, 16); }).join(', ') + ')';
    if ((m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/.exec(l)))
      return 'rgb(' + [m[1], m[2], m[3]].map(function (h) { return parseInt(h, 16); }).join(', ') + ')';
    if ((m = /^rgb\(\s*(\d+)\s*,?\s*(\d+)\s*,?\s*(\d+)\s*\)$/.exec(l))) return 'rgb(' + m[1] + ', ' + m[2] + ', ' + m[3] + ')';
    return v;
  }

  // The viewport a document's media queries see: the window, or a frame document's frame element.
  function viewport(d) {
    if (d !== __doc && d._fe) {
      var fe = d._fe;
      return [parseFloat(stGet(fe, 'width')) || 0, parseFloat(stGet(fe, 'height')) || 0];
    }
    var w = +G.innerWidth, h = +G.innerHeight;
    return [w > 0 ? w : 1024, h > 0 ? h : 768];
  }
  function mqLength(v) {
    var m = /^([+-]?\d*\.?\d+)\s*(px|em|rem)?$/.exec(v.trim());
    if (!m) return null;
    return parseFloat(m[1]) * (m[2] === 'em' || m[2] === 'rem' ? 16 : 1);
  }
  // One media feature: true, false, or null when it is unknown or its value unreadable.
  function mqFeature(name, val, vp) {
    var pre = '', base = name;
    if (/^(min|max)-/.test(name)) { pre = name.slice(0, 3); base = name.slice(4); }
    var have;
    switch (base) {
      case 'width': case 'device-width': have = vp[0]; break;
      case 'height': case 'device-height': have = vp[1]; break;
      case 'color': have = 8; break;
      case 'monochrome': case 'grid': case 'color-index': have = 0; break;
      case 'orientation':
        if (pre) return null;
        if (val === null) return true;
        if (val !== 'portrait' && val !== 'landscape') return null;
        return (vp[1] > vp[0]) === (val === 'portrait');
      case 'resolution': return true;
      default: return null;
    }
    if (val === null) return pre ? null : have > 0;
    var n = /^(width|height|device-width|device-height)$/.test(base) ? mqLength(val) :
      /^[+-]?\d*\.?\d+$/.test(val.trim()) ? parseFloat(val) : null;
    if (n === null) return null;
    return pre === 'min' ? have >= n : pre === 'max' ? have <= n : have === n;
  }
  function mqOne(q, vp) {
    q = q.trim().toLowerCase();
    var neg = false, m = /^(not|only)(?=\s|$)\s*/.exec(q), typeOk = true;
    if (m) {
      neg = m[1] === 'not';
      q = q.slice(m[0].length);
      if (!/^[a-z]/.test(q)) return false;
    }
    if (/^[a-z]/.test(q)) {
      var t = /^[a-z-]+/.exec(q)[0];
      if (t === 'and') return false;
      typeOk = t === 'all' || t === 'screen';
      q = q.slice(t.length).trim();
      if (q !== '') {
        if (!/^and(?=[\s(])/.test(q)) return false;
        q = q.slice(3);
      }
    }
    var res = typeOk;
    if (q.trim() !== '') {
      var parts = q.split(/\band\b/);
      for (var i = 0; i < parts.length; i++) {
        var f = /^\s*\(\s*([a-z-]+)\s*(?::\s*([^)]*?))?\s*\)\s*$/.exec(parts[i]);
        if (!f) return false;
        var r = mqFeature(f[1], f[2] === undefined ? null : f[2], vp);
        if (r === null) return false;
        if (!r) res = false;
      }
    }
    return neg ? !res : res;
  }
  function mqList(text, vp) {
    var qs = splitTop(text, ',');
    for (var i = 0; i < qs.length; i++) if (mqOne(qs[i], vp)) return true;
    return false;
  }
  // Splits at top-level occurrences of ch (outside parentheses, brackets and strings).
  function splitTop(t, ch) {
    var out = [], depth = 0, a = 0, q = '';
    for (var i = 0; i < t.length; i++) {
      var c = t.charAt(i);
      if (q) { if (c === '\\') i++; else if (c === q) q = ''; continue; }
      if (c === '"' || c === "'") q = c;
      else if (c === '\\') i++;
      else if (c === '(' || c === '[') depth++;
      else if ((c === ')' || c === ']') && depth) depth--;
      else if (c === ch && !depth) { out.push(t.slice(a, i)); a = i + 1; }
    }
    out.push(t.slice(a));
    return out;
  }
  // Top-level blocks of a sheet: [prelude, body] pairs; a statement at-rule gives [text, null].
  function cssBlocks(t) {
    var out = [], i = 0, n = t.length;
    while (i < n) {
      while (i < n && /[\s;]/.test(t.charAt(i))) i++;
      if (i >= n) break;
      var a = i, q = '';
      while (i < n) {
        var c = t.charAt(i);
        if (q) { if (c === '\\') i++; else if (c === q) q = ''; i++; continue; }
        if (c === '"' || c === "'") q = c;
        else if (c === '{' || (c === ';' && t.charAt(a) === '@')) break;
        i++;
      }
      var pre = t.slice(a, i);
      if (i >= n) { if (pre.trim().charAt(0) === '@') out.push([pre.trim(), null]); break; }
      if (t.charAt(i) === ';') { out.push([pre.trim(), null]); i++; continue; }
      var depth = 1, b = ++i;
      q = '';
      while (i < n && depth) {
        c = t.charAt(i);
        if (q) { if (c === '\\') i++; else if (c === q) q = ''; }
        else if (c === '"' || c === "'") q = c;
        else if (c === '{') depth++;
        else if (c === '}') depth--;
        i++;
      }
      out.push([pre.trim(), t.slice(b, depth ? i : i - 1)]);
    }
    return out;
  }
  function noComments(t) { return t.replace(/\/\*[\s\S]*?(\*\/|$)/g, ''); }
  // Rules of a sheet text in order; @media blocks count when their list matches the viewport.
  function parseRules(text, vp, rules) {
    var bl = cssBlocks(text);
    for (var i = 0; i < bl.length; i++) {
      var pre = bl[i][0], body = bl[i][1];
      if (body === null) continue;
      if (pre.charAt(0) === '@') {
        var m = /^@media\s+([\s\S]*)$/i.exec(pre);
        if (m && mqList(m[1], vp)) parseRules(body, vp, rules);
        continue;
      }
      var decl = Object.create(null), imp = Object.create(null), any = false;
      splitTop(body, ';').forEach(function (d) {
        var c = d.indexOf(':');
        if (c < 0) return;
        var n = d.slice(0, c).trim().toLowerCase(), v = d.slice(c + 1).trim(), im = false;
        var mi = /!\s*important\s*$/i.exec(v);
        if (mi) { v = v.slice(0, mi.index).trim(); im = true; }
        if (!n || !v || !kwOk(n, v)) return;
        decl[n] = v;
        if (im) imp[n] = true; else delete imp[n];
        any = true;
      });
      if (!any) continue;
      var sels = splitTop(pre, ',');
      for (var j = 0; j < sels.length; j++)
        rules.push({s: sels[j].trim(), c: undefined, sp: null, o: rules.length, d: decl, im: imp});
    }
    return rules;
  }
  // Specificity of a selector text as [ids, classes and the like, types].
  function specOf(s) {
    var t = s, prev;
    do { prev = t; t = t.replace(/\([^()]*\)/g, ''); } while (t !== prev);
    var a = 0, b = 0, c = 0;
    t = t.replace(/\[[^\]]*\]/g, function () { b++; return ' '; });
    t = t.replace(/#(?:[\w-]|\\.|[^\x00-\x9f])+/g, function () { a++; return ' '; });
    t = t.replace(/\.(?:[\w-]|\\.|[^\x00-\x9f])+/g, function () { b++; return ' '; });
    t = t.replace(/:(:?)(?:[\w-]|\\.|[^\x00-\x9f])*/g, function (m, two) { if (!two) b++; return ' '; });
    t.replace(/(^|[\s>+~])[A-Za-z]/g, function () { c++; return ''; });
    return [a, b, c];
  }
  // The document's style text, reused while nothing changed.
  function cssSource(d) {
    var vp = viewport(d), vt = vp[0] + 'x' + vp[1];
    if (csSrc && csSrc.d === d && csSrc.m === __mut && csSrc.vt === vt) return csSrc;
    var sig = [];
    for (var i = 0; i < __styEls.length; i++) {
      var s = __styEls[i];
      if (rootOf(s) === d) sig.push(s, textOf(s));
    }
    if (csSrc && csSrc.d === d && csSrc.vt === vt && csSrc.sig.length === sig.length) {
      var same = true;
      for (i = 0; i < sig.length && same; i++) same = csSrc.sig[i] === sig[i];
      if (same) { csSrc.m = __mut; return csSrc; }
    }
    var parts = [];
    eachEl(d, function (e) { if (e.localName === 'style') parts.push(textOf(e) + '\n'); });
    return (csSrc = {d: d, m: __mut, vt: vt, vp: vp, sig: sig, text: parts.join('') + '/*' + vt + '*/'});
  }
  function ruleList(d) {
    var src = cssSource(d);
    // The source remembers its list, so an unchanged page never compares its whole text again.
    if (src.rl) return src.rl;
    for (var i = 0; i < csLists.length; i++) if (csLists[i].d === d && csLists[i].t === src.text) return (src.rl = csLists[i]);
    var rl = {d: d, t: src.text, r: parseRules(noComments(src.text), src.vp, []), ix: null};
    csLists.push(rl);
    if (csLists.length > 4) csLists.shift();
    return (src.rl = rl);
  }
  function rulesFor(rl, prop) {
    if (!rl.ix) {
      var ix = Object.create(null);
      for (var i = 0; i < rl.r.length; i++) for (var k in rl.r[i].d) (ix[k] || (ix[k] = [])).push(rl.r[i]);
      rl.ix = ix;
    }
    return rl.ix[prop] || [];
  }
  // Rules declaring prop, compiled, ranked and put in buckets by their right-hand compound's id, first class or
  // tag ('*' for none).
  function propIndex(rl, prop) {
    var px = rl.px || (rl.px = Object.create(null));
    if (px[prop]) return px;
    var b = Object.create(null), list = rulesFor(rl, prop);
    for (var i = 0; i < list.length; i++) {
      var r = list[i];
      if (r.c === undefined) { try { r.c = compile(r.s); } catch (x) { r.c = false; } }
      if (r.c === false) continue;
      if (!r.sp) r.sp = specOf(r.s);
      var g = r.c.g, key = '*';
      if (g.length === 1) {
        var c = g[0][0].c;
        if (c.pe) continue;
        key = c.id !== null ? '#' + c.id : c.cls.length ? '.' + c.cls[0] : c.tag && c.tag !== '*' ? c.tag : '*';
      }
      (b[key] || (b[key] = [])).push({r: r, k: [r.im[prop] ? 1 : 0, r.sp[0], r.sp[1], r.sp[2], r.o]});
    }
    for (var k in b) b[k].sort(function (x, y) { return above(x.k, y.k) ? -1 : above(y.k, x.k) ? 1 : 0; });
    px[prop] = b;
    return px;
  }
  // Whether rank x = [important, ids, classes, types, order] is above y.
  function above(x, y) {
    for (var i = 0; i < 5; i++) if (x[i] !== y[i]) return x[i] > y[i];
    return false;
  }
  function cascade(e, prop) {
    var d = rootOf(e);
    if (d.nodeType !== 9) return '';
    var rl = ruleList(d), cc = e._cc;
    if (!cc || cc.rl !== rl || cc.cm !== __cmut) cc = e._cc = {rl: rl, cm: __cmut, v: Object.create(null)};
    if (OP.call(cc.v, prop)) return cc.v[prop];
    // Only the rules whose right-hand compound names the element's id, a class of it, its tag or nothing are
    // candidates; each bucket runs from the highest rank down, so its first match is its best.
    var px = propIndex(rl, prop), b = px[prop], best = null, val = '', lists = [b['*'], b[e.localName]];
    if (e._a.id !== undefined) lists.push(b['#' + e._a.id]);
    if (e._a['class'] !== undefined) {
      hasClass(e, '');
      var cl = e._cll;
      for (var j = 0; j < cl.length; j++) if (cl[j] && cl.indexOf(cl[j]) === j) lists.push(b['.' + cl[j]]);
    }
    for (var i = 0; i < lists.length; i++) {
      var l = lists[i];
      if (!l) continue;
      for (var k = 0; k < l.length; k++) {
        var en = l[k];
        if (best && !above(en.k, best)) break;
        if (matchSel(e, en.r.c, null)) { best = en.k; val = en.r.d[prop]; break; }
      }
    }
    cc.v[prop] = val;
    return val;
  }
  __cssCascade = function (e, p) { return e && e.nodeType === 1 ? cascade(e, String(p).toLowerCase()) : ''; };
  Object.defineProperty(G, '__cssCascade', {value: __cssCascade, writable: true, configurable: true});
  function csDefault(e, n) {
    switch (n) {
      case 'display': return e._a.hidden !== undefined ? 'none' : DISP[e.localName] || 'inline';
      case 'visibility': return 'visible';
      case 'opacity': return '1';
      case 'position': return 'static';
      case 'float': return 'none';
      case 'box-sizing': return 'content-box';
      case 'direction': return 'ltr';
      case 'overflow': case 'overflow-x': case 'overflow-y': return 'visible';
      case 'font-size': return '16px';
      case 'line-height': return 'normal';
      case 'color': return 'rgb(0, 0, 0)';
      case 'background-color': return 'rgba(0, 0, 0, 0)';
      case 'width': return box(e, 'w') + 'px';
      case 'height': return box(e, 'h') + 'px';
      case 'top': case 'left': case 'right': case 'bottom': return '0px';
      case 'z-index': case 'cursor': return 'auto';
      case 'text-transform': case 'text-decoration': case 'clear': return 'none';
      case 'white-space': case 'font-style': return 'normal';
      case 'transform': case 'animation-name': case 'transition-property': return 'none';
    }
    if (/^(margin|padding)-(top|right|bottom|left)$/.test(n) || /^border-(top|right|bottom|left)-width$/.test(n))
      return '0px';
    return '';
  }
  function computed(e, n) {
    var v = stGet(e, n);
    if (v !== '') return v;
    v = '';
    for (var x = e, first = true; x; first = false) {
      var got = first ? cascade(x, n) : stGet(x, n) || cascade(x, n);
      if (got !== '' && got !== 'inherit') { v = got; break; }
      if (got !== 'inherit' && !INHERITED[n]) break;
      x = x._p && x._p.nodeType === 1 ? x._p : null;
    }
    var l = v.toLowerCase();
    if (v !== '' && l !== 'initial' && l !== 'unset') return /color$/.test(n) ? colorNorm(v) : v;
    return csDefault(e, n);
  }
  function mkComputed(e) {
    var t = Object.create(typeof CSSStyleDeclaration === 'function' ? CSSStyleDeclaration.prototype : null);
    var api = {
      getPropertyValue: function (n) { return computed(e, String(n).toLowerCase()); },
      getPropertyPriority: function () { return ''; },
      item: function (i) { return CSLIST[i >>> 0] || ''; }
    };
    for (var k in api) Object.defineProperty(t, k, {value: api[k], configurable: true, writable: true});
    Object.defineProperty(t, 'length', {value: CSLIST.length, configurable: true});
    return new Proxy(t, {
      get: function (o, p) {
        if (typeof p === 'symbol' || p in o) return o[p];
        if (/^\d+$/.test(p)) return CSLIST[+p];
        if (p === 'cssFloat') return computed(e, 'float');
        if (p === 'cssText') return '';
        return computed(e, cssName(p));
      },
      has: function (o, p) {
        if (typeof p === 'symbol' || p in o) return p in o;
        if (/^\d+$/.test(p)) return +p < CSLIST.length;
        return cssKnows(cssName(p, true));
      },
      set: function () { return true; }
    });
  }
  G.getComputedStyle = {getComputedStyle(e) {
    if (!e || e.nodeType !== 1)
      throw new TypeError("Failed to execute 'getComputedStyle' on 'Window': parameter 1 is not of type 'Element'.");
    return mkComputed(e);
  }}.getComputedStyle;

  // Style sheets: one object per style element or stylesheet link, its rules read from the element's text.
  function CSSStyleSheet() {
    if (!(this instanceof CSSStyleSheet)) throw new TypeError("Failed to construct 'CSSStyleSheet'");
    this.cssRules = list([]);
    this.rules = this.cssRules;
    this.ownerNode = null; this.type = 'text/css'; this.disabled = false; this.media = {mediaText: ''};
    this.parentStyleSheet = null; this.href = null; this.title = null;
  }
  methods(CSSStyleSheet.prototype, {
    insertRule: function () { return 0; }, deleteRule: function () {}, replaceSync: function () {},
    replace: function () { return Promise.resolve(this); }
  });
  function sheetRules(el) {
    if (el.localName !== 'style') return [];
    var r = [];
    cssBlocks(noComments(textOf(el))).forEach(function (b) {
      var pre = b[0], body = b[1];
      if (/::?-(ms|moz)-/.test(pre)) return;
      var at = pre.charAt(0) === '@', st = body === null ? '' : body.trim();
      var rule = {};
      rule.cssText = body === null ? (/;$/.test(pre) ? pre : pre + ';') : pre + ' { ' + st + ' }';
      rule.selectorText = pre;
      rule.type = at ? 4 : 1;
      rule.style = {cssText: st, getPropertyValue: function (n) {
        n = String(n).toLowerCase();
        var v = '';
        splitTop(st, ';').forEach(function (d) {
          var c = d.indexOf(':');
          if (c >= 0 && d.slice(0, c).trim().toLowerCase() === n) v = d.slice(c + 1).trim();
        });
        return v;
      }};
      r.push(rule);
    });
    return r;
  }
  function sheetWrite(el, rules) { el.textContent = rules.map(function (r) { return r.cssText; }).join('\n'); }
  function ElSheet() { illegal(); }
  ElSheet.prototype = CSSStyleSheet.prototype;
  function sheetOf(el) {
    var n = el.localName;
    if (n === 'link') {
      if (!/(^|\s)stylesheet(\s|$)/i.test(sA(el, 'rel'))) return null;
    } else if (n !== 'style') return null;
    if (el._sheet) return el._sheet;
    var sh = Object.create(CSSStyleSheet.prototype), arr = list([]);
    sh.ownerNode = el; sh.type = 'text/css'; sh.disabled = false; sh.parentStyleSheet = null;
    Object.defineProperty(sh, 'media', {get: function () { return {mediaText: sA(el, 'media')}; }});
    Object.defineProperty(sh, 'href', {get: function () { return n === 'link' ? resolved(el, 'href') : null; }});
    Object.defineProperty(sh, 'title', {get: function () { var t = el._a.title; return t === undefined ? null : t; }});
    function refill() {
      var r = sheetRules(el);
      arr.length = 0;
      for (var i = 0; i < r.length; i++) arr.push(r[i]);
      return arr;
    }
    Object.defineProperty(sh, 'cssRules', {get: refill});
    Object.defineProperty(sh, 'rules', {get: refill});
    methods(sh, {
      insertRule: function (text, index) {
        var r = sheetRules(el), i = index === undefined ? 0 : index >>> 0;
        if (i > r.length) throw fail('IndexSizeError');
        if (n !== 'style') return i;
        r.splice(i, 0, {cssText: String(text).trim()});
        sheetWrite(el, r);
        return i;
      },
      deleteRule: function (index) {
        var r = sheetRules(el), i = index >>> 0;
        if (i >= r.length) throw fail('IndexSizeError');
        r.splice(i, 1);
        sheetWrite(el, r);
      },
      addRule: function (s, st, index) {
        var at = index === undefined ? sheetRules(el).length : index;
        return this.insertRule(String(s) + ' { ' + String(st) + ' }', at);
      },
      removeRule: function (index) { this.deleteRule(index === undefined ? 0 : index); }
    });
    return (el._sheet = sh);
  }
  __hk.sheet = sheetOf;
  def(Document.prototype, 'styleSheets', function () {
    var r = [];
    eachEl(this, function (e) { var s = (e.localName === 'style' || e.localName === 'link') && sheetOf(e); if (s) r.push(s); });
    return list(r);
  });

  G.matchMedia = function matchMedia(q) {
    var t = String(q), l = t.toLowerCase(), ok = true, re = /\((min|max)-width\s*:\s*([\d.]+)\s*(px|em|rem)?\s*\)/g, m;
    while ((m = re.exec(l))) {
      var px = parseFloat(m[2]) * (m[3] === 'em' || m[3] === 'rem' ? 16 : 1);
      if (m[1] === 'min' ? __VW < px : __VW > px) ok = false;
    }
    if (/prefers-reduced-motion\s*:\s*reduce/.test(l)) ok = true;
    if (/prefers-color-scheme\s*:\s*dark|hover\s*:\s*none|pointer\s*:\s*coarse|\bprint\b|orientation\s*:\s*portrait|display-mode\s*:\s*(standalone|fullscreen|minimal-ui|window-controls-overlay|picture-in-picture)/.test(l))
      ok = false;
    function none() {}
    return {matches: ok, media: t, onchange: null, addListener: none, removeListener: none,
      addEventListener: none, removeEventListener: none, dispatchEvent: function () { return true; }};
  };
  var PROPS0 = /^(display|color|position|opacity|width|height|margin|padding|float|background)/;
  function supports2(p, v) {
    p = String(p).trim().toLowerCase();
    v = String(v).trim();
    if (typeof __cssok === 'function') return !!__cssok(p, v);
    return PROPS0.test(p) && !/grid|sticky|backdrop|:has/i.test(p + ' ' + v);
  }
  G.CSS = {
    supports: function (a, b) {
      if (arguments.length >= 2) return supports2(a, b);
      var t = String(a).trim(), m;
      if ((m = /^selector\(([\s\S]*)\)$/i.exec(t))) return !/:has|:is\(|:where\(|::part|:host/i.test(m[1]);
      m = /^\(?\s*([-\w]+)\s*:\s*([\s\S]*?)\s*\)?$/.exec(t);
      return m ? supports2(m[1], m[2]) : false;
    },
    escape: function (t) { return String(t).replace(/[^\w-]/g, function (c) { return '\\' + c; }); }
  };
  G.CSSStyleSheet = CSSStyleSheet;

  // ---- canvas 2D
  // The browser has no canvas. A context records what a page draws as rectangles, texts, lines and images in
  // canvas pixels, and the page output writes them as positioned links that the browser's CSS engine paints; a
  // click on one comes back as mouse events at that point of the canvas.
  var CV_MAX = 6000;
  // Colour texts never hold what would need escaping in a style attribute.
  var CV_COL = /^(#[0-9a-f]{3,8}|(?:rgba?|hsla?)\([^()"';{}<>&\\\u00a0]*\)|[a-z]+)$/i;
  var CV_KEEP = {lineCap: 'butt', lineJoin: 'miter', miterLimit: 10, shadowBlur: 0, shadowColor: 'rgba(0, 0, 0, 0)',
    shadowOffsetX: 0, shadowOffsetY: 0, globalCompositeOperation: 'source-over', imageSmoothingEnabled: true,
    imageSmoothingQuality: 'low', direction: 'inherit', filter: 'none', lineDashOffset: 0, letterSpacing: '0px',
    fontKerning: 'auto'};
  function cvDim(c, k, d) {
    var v = c._a[k], n = v === undefined ? NaN : parseInt(v, 10);
    return isNaN(n) || n < 0 ? d : n;
  }
  function cvSize(c) { return [cvDim(c, 'width', 300), cvDim(c, 'height', 150)]; }
  function cvPx(c, k, d) {
    var m = /^(\d+(?:\.\d+)?|\.\d+)px$/i.exec(stGet(c, k).trim());
    return m ? parseFloat(m[1]) : d;
  }
  // The size the canvas is shown at: its inline style's pixel width and height, else its own size.
  function cvDisp(c) { var s = cvSize(c); return [cvPx(c, 'width', s[0]), cvPx(c, 'height', s[1])]; }
  function cvState() {
    var x = {};
    for (var k in CV_KEEP) x[k] = CV_KEEP[k];
    return {fill: '#000', stroke: '#000', fillO: null, strokeO: null, font: '10px sans-serif', align: 'start',
      base: 'alphabetic', alpha: 1, lw: 1, m: [1, 0, 0, 1, 0, 0], x: x};
  }
  function cvCopy(s) {
    var r = {}, x = {}, k;
    for (k in s) r[k] = s[k];
    for (k in s.x) x[k] = s.x[k];
    r.m = s.m.slice();
    r.x = x;
    return r;
  }
  function cvReset(c) {
    cvSet(c, []);
    if (c._ctx) { c._ctx._s = cvState(); c._ctx._st = []; c._ctx._p = []; }
    mutN();
  }
  // A colour text, or the colour of a gradient or pattern; null for anything else.
  // Pages set the same few colour texts again and again: their verdicts are kept (a bounded table).
  var cvSeen = new Map();
  function cvColour(v) {
    if (v !== null && typeof v === 'object') return typeof v._cvc === 'string' ? v._cvc : null;
    if (typeof v !== 'string') return null;
    var r = cvSeen.get(v);
    if (r !== undefined) return r;
    var t = v.trim();
    r = CV_COL.test(t) ? t : null;
    if (cvSeen.size >= 1024) cvSeen.clear();
    cvSeen.set(v, r);
    return r;
  }
  // Whether the fill hides what lies under it. Any alpha component below 1 keeps it transparent, 0 included.
  var cvOpq = new Map();
  function cvOpaque(s) {
    if (s.alpha < 1) return false;
    var v = cvOpq.get(s.fill);
    if (v === undefined) {
      if (cvOpq.size >= 1024) cvOpq.clear();
      cvOpq.set(s.fill, v = cvOpaqueText(s.fill));
    }
    return v;
  }
  function cvOpaqueText(c) {
    c = c.toLowerCase();
    if (c === 'transparent') return false;
    if (c.charAt(0) === '#') {
      if (c.length === 5) return c.charAt(4) >= '8';
      if (c.length === 9) return c.charAt(7) >= '8';
      return true;
    }
    var m = /^(?:rgba?|hsla?)\((.*)\)$/.exec(c);
    if (!m) return true;
    var a = null, sl = m[1].indexOf('/');
    if (sl >= 0) a = m[1].slice(sl + 1);
    else { var p = m[1].split(','); if (p.length === 4) a = p[3]; }
    if (a === null) return true;
    a = a.trim();
    var n = parseFloat(a);
    if (a.slice(-1) === '%') n /= 100;
    return n >= 1;
  }
  function cvFin() {
    for (var i = 0; i < arguments.length; i++) if (!isFinite(arguments[i])) return false;
    return true;
  }
  // Whether four numbers are all finite (a NaN or an infinity makes the difference NaN).
  function cvFin4(a, b, c, d) { var t = a + b + c + d; return t - t === 0; }
  // The axis-aligned bounding box [x, y, w, h] of a rectangle mapped through the matrix.
  function cvBox(m, x, y, w, h) {
    if (m[1] === 0 && m[2] === 0) {
      var ax = m[0] * x + m[4], bx = m[0] * (x + w) + m[4], ay = m[3] * y + m[5], by = m[3] * (y + h) + m[5];
      return ax <= bx ? (ay <= by ? [ax, ay, bx - ax, by - ay] : [ax, by, bx - ax, ay - by]) :
        (ay <= by ? [bx, ay, ax - bx, by - ay] : [bx, by, ax - bx, ay - by]);
    }
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (var i = 0; i < 4; i++) {
      var px = i & 1 ? x + w : x, py = i & 2 ? y + h : y;
      var tx = m[0] * px + m[2] * py + m[4], ty = m[1] * px + m[3] * py + m[5];
      if (tx < x0) x0 = tx;
      if (tx > x1) x1 = tx;
      if (ty < y0) y0 = ty;
      if (ty > y1) y1 = ty;
    }
    return [x0, y0, x1 - x0, y1 - y0];
  }
  function cvPt(m, x, y) { return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]]; }
  function cvHScale(m) { return Math.sqrt(m[0] * m[0] + m[1] * m[1]); }
  function cvInside(b, o) { return b[0] >= o[0] && b[1] >= o[1] && b[0] + b[2] <= o[0] + o[2] && b[1] + b[3] <= o[1] + o[3]; }
  // The canvas's commands in order. Commands an opaque fill covered or the cap ended may still stand in _ops,
  // marked dead, until someone reads the list.
  function cvOps(c) {
    if (!c._ops) cvSet(c, []);
    if (c._dead) {
      // The index may still hold ended commands: it is made again when next needed.
      var ops = c._ops, live = [];
      for (var i = c._f; i < ops.length; i++) if (!ops[i]._dead) live.push(ops[i]);
      c._ops = live;
      c._dead = 0;
      c._f = 0;
      c._ix = null;
    }
    return c._ops;
  }
  function cvDrawn(c) { return !!c._ops && c._ops.length > (c._dead || 0); }
  function cvSet(c, ops) {
    c._ops = ops;
    c._dead = 0;
    c._f = 0;
    c._ix = null;
    c._u = null;
    for (var i = 0; i < ops.length; i++) cvUnion(c, ops[i].b);
  }
  // A box holding every command (it may only grow until the list is set anew).
  function cvUnion(c, b) {
    var u = c._u;
    if (!u) { c._u = [b[0], b[1], b[0] + b[2], b[1] + b[3]]; return; }
    if (b[0] < u[0]) u[0] = b[0];
    if (b[1] < u[1]) u[1] = b[1];
    if (b[0] + b[2] > u[2]) u[2] = b[0] + b[2];
    if (b[1] + b[3] > u[3]) u[3] = b[1] + b[3];
  }
  // Commands by the 16-pixel cell of their top-left corner, so that a small opaque fill looks only at the
  // commands that could lie inside it.
  function cvCell(v) { v = Math.floor(v / 16); return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
  function cvKey(x, y) {
    x = Math.floor(x / 16);
    y = Math.floor(y / 16);
    if (x < -32768) x = -32768; else if (x > 32767) x = 32767;
    if (y < -32768) y = -32768; else if (y > 32767) y = 32767;
    return (y + 32768) * 65536 + x + 32768;
  }
  function cvIxAdd(ix, o) {
    var k = cvKey(o.b[0], o.b[1]), l = ix.get(k);
    if (l) l.push(o); else ix.set(k, [o]);
  }
  // Called for every command a page draws, so the union and the change count are written out here.
  function cvPush(c, cmd) {
    if (!c._ops) cvSet(c, []);
    var ops = c._ops, b = cmd.b, u = c._u;
    ops.push(cmd);
    if (!u) c._u = [b[0], b[1], b[0] + b[2], b[1] + b[3]];
    else {
      var r = b[0] + b[2], d = b[1] + b[3];
      if (b[0] < u[0]) u[0] = b[0];
      if (b[1] < u[1]) u[1] = b[1];
      if (r > u[2]) u[2] = r;
      if (d > u[3]) u[3] = d;
    }
    var ix = c._ix;
    if (ix) {
      var key = cvKey(b[0], b[1]), l = ix.get(key);
      if (l) l.push(cmd); else ix.set(key, [cmd]);
    }
    // Past the cap the oldest live command ends; ended commands leave the list in batches (a page drawing on
    // and on would otherwise move the whole list at every command).
    if (ops.length - c._dead > CV_MAX) {
      var f = c._f;
      while (ops[f]._dead) f++;
      ops[f]._dead = 1;
      c._dead++;
      c._f = f + 1;
    }
    if (c._dead > CV_MAX / 2 && c._dead * 2 > ops.length) cvOps(c);
    if (__tix !== null && __tix.m === __mut) __tix.m = ++__mut; else __mut++;
  }
  // Ends every command lying entirely inside box b.
  function cvCover(c, b) {
    var ops = c._ops, live = ops ? ops.length - c._dead : 0;
    if (!live) return;
    var u = c._u, bx0 = b[0], by0 = b[1], bx1 = b[0] + b[2], by1 = b[1] + b[3], i, o, e;
    if (u && bx0 <= u[0] && by0 <= u[1] && bx1 >= u[2] && by1 >= u[3]) { cvSet(c, []); return; }
    var x0 = cvCell(bx0), x1 = cvCell(bx1), y0 = cvCell(by0), y1 = cvCell(by1);
    // A large fill looks at every command, a small one only at those whose corner lies in a cell under it.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) * 8 > live) {
      for (i = c._f; i < ops.length; i++) {
        o = ops[i];
        e = o.b;
        if (!o._dead && e[0] >= bx0 && e[1] >= by0 && e[0] + e[2] <= bx1 && e[1] + e[3] <= by1) {
          o._dead = 1;
          c._dead++;
        }
      }
      return;
    }
    if (!c._ix) {
      c._ix = new Map();
      for (i = c._f; i < ops.length; i++) if (!ops[i]._dead) cvIxAdd(c._ix, ops[i]);
    }
    var ix = c._ix;
    for (var cy = y0; cy <= y1; cy++) {
      for (var cx = x0; cx <= x1; cx++) {
        var k = (cy + 32768) * 65536 + cx + 32768, l = ix.get(k);
        if (!l) continue;
        for (var j = 0, n = 0; j < l.length; j++) {
          o = l[j];
          e = o.b;
          if (o._dead) continue;
          if (e[0] >= bx0 && e[1] >= by0 && e[0] + e[2] <= bx1 && e[1] + e[3] <= by1) { o._dead = 1; c._dead++; }
          else l[n++] = o;
        }
        if (!n) ix.delete(k); else if (n < l.length) l.length = n;
      }
    }
  }
  function cvRec(x, cmd) {
    if (x._s.alpha < 1) cmd.a = x._s.alpha;
    cvPush(x._c, cmd);
  }
  var cvFm = {f: null, size: 10, bold: false};
  function cvMetrics(f) {
    if (cvFm.f !== f) { cvFm.f = f; cvFm.size = cvFontSize(f); cvFm.bold = cvBold(f); }
    return cvFm;
  }
  function cvFontSize(f) {
    var m = /(\d+(?:\.\d+)?|\.\d+)(px|pt|em|rem)/i.exec(f), n = 10;
    if (m) {
      n = parseFloat(m[1]);
      var u = m[2].toLowerCase();
      if (u === 'pt') n = n * 4 / 3; else if (u !== 'px') n *= 16;
    }
    return Math.max(1, n);
  }
  function cvBold(f) { return /(^|\s)(bold|[6-9]00)(\s|$)/i.test(f); }
  function cvWidth(text, f) { var m = cvMetrics(f); return text.length * m.size * (m.bold ? 0.6 : 0.55); }
  function cvText(x, text, px, py, col) {
    text = String(text);
    px = Number(px);
    py = Number(py);
    var t = px + py;
    if (!text || t - t !== 0) return;
    var s = x._s, fm = cvMetrics(s.font), size = fm.size, w = text.length * size * (fm.bold ? 0.6 : 0.55);
    var a = s.align, b = s.base;
    var hx = a === 'center' ? -w / 2 : a === 'right' || a === 'end' ? -w : 0;
    var vy = b === 'top' ? 0 : b === 'hanging' ? -0.2 * size : b === 'middle' ? -size / 2 :
      b === 'bottom' || b === 'ideographic' ? -size : -0.8 * size;
    var bb = cvBox(s.m, px + hx, py + vy, w, size);
    cvRec(x, {k: 't', b: bb, t: text, f: s.font, c: col, fs: size * bb[3] / size});
  }
  // A command's copy for another canvas: its drawing, without its point and event number.
  var CV_OWN = {_pt: 1, _ev: 1, _g: 1, _dead: 1, canvas: 1, x: 1, y: 1};
  function cvClone(o) {
    var r = {};
    for (var k in o) if (CV_OWN[k] !== 1) r[k] = o[k];
    r.b = o.b.slice();
    return r;
  }
  // What drawImage can draw: a canvas with its commands, an img by its address, or a bitmap's image.
  function cvSource(img) {
    if (img && img._cvb) img = img.image;
    if (!img || img.nodeType !== 1) return null;
    if (img.localName === 'canvas') { var s = cvSize(img); return {cv: img, w: s[0], h: s[1]}; }
    if (img.localName !== 'img') return null;
    var nat = __natSize(img), u = sA(img, 'src') ? img.src : '';
    var w = nat[0], h = nat[1], known = w > 0 && h > 0;
    if (!known) { w = cvDim(img, 'width', 0); h = cvDim(img, 'height', 0); }
    return {u: u, w: w, h: h, nw: known ? nat[0] : 0, nh: known ? nat[1] : 0};
  }
  function cvDraw(x, img, a) {
    var src = cvSource(img);
    if (!src) return;
    for (var i = 0; i < a.length; i++) a[i] = Number(a[i]);
    var sx = 0, sy = 0, sw = src.w, sh = src.h, dx, dy, dw, dh;
    if (a.length >= 8) { sx = a[0]; sy = a[1]; sw = a[2]; sh = a[3]; dx = a[4]; dy = a[5]; dw = a[6]; dh = a[7]; }
    else if (a.length >= 4) { dx = a[0]; dy = a[1]; dw = a[2]; dh = a[3]; }
    else if (a.length >= 2) { dx = a[0]; dy = a[1]; dw = src.w; dh = src.h; }
    else return;
    if (!cvFin(sx, sy, sw, sh, dx, dy, dw, dh) || !(dw > 0 && dh > 0) || !(sw > 0 && sh > 0)) return;
    var s = x._s, db = cvBox(s.m, dx, dy, dw, dh), kx = db[2] / sw, ky = db[3] / sh;
    if (src.cv) {
      var from = cvOps(src.cv).slice();
      for (i = 0; i < from.length; i++) {
        var o = cvClone(from[i]), b = o.b;
        b[0] = db[0] + (b[0] - sx) * kx;
        b[1] = db[1] + (b[1] - sy) * ky;
        b[2] *= kx;
        b[3] *= ky;
        if (!(b[0] < db[0] + db[2] && b[0] + b[2] > db[0] && b[1] < db[1] + db[3] && b[1] + b[3] > db[1])) continue;
        if (o.k === 't') o.fs *= ky;
        if (o.k === 'i') {
          o.o = [o.o[0] * kx, o.o[1] * ky];
          if (o.z) o.z = [o.z[0] * kx, o.z[1] * ky];
        }
        var al = (o.a === undefined ? 1 : o.a) * s.alpha;
        if (al < 1) o.a = al;
        cvPush(x._c, o);
      }
      return;
    }
    if (!src.u) return;
    cvRec(x, {k: 'i', b: db, u: src.u, o: [-sx * kx, -sy * ky],
      z: src.nw > 0 ? [src.nw * kx, src.nh * ky] : null});
  }
  // Path building: point lists (transformed points) and rectangles (transformed boxes).
  function cvLast(x) { var p = x._p; return p.length ? p[p.length - 1] : null; }
  function cvLine(x, px, py) {
    px = Number(px);
    py = Number(py);
    if (!cvFin4(px, py, 0, 0)) return;
    var pt = cvPt(x._s.m, px, py), l = cvLast(x);
    if (!l || !l.pts) x._p.push({pts: [pt], cl: false});
    else if (l.cl) x._p.push({pts: [l.pts[0], pt], cl: false});
    else l.pts.push(pt);
  }
  function cvOval(x, cx, cy, rx, ry) {
    cx = Number(cx); cy = Number(cy); rx = Math.abs(Number(rx)); ry = Math.abs(Number(ry));
    if (cvFin(cx, cy, rx, ry)) x._p.push({b: cvBox(x._s.m, cx - rx, cy - ry, 2 * rx, 2 * ry), r: 'c'});
  }
  function cvFill(x) {
    var s = x._s, p = x._p;
    for (var i = 0; i < p.length; i++) {
      var sp = p[i], b = sp.b;
      if (!b) {
        if (sp.pts.length < 2) continue;
        b = cvBounds(sp.pts);
      }
      if (!(b[2] > 0 && b[3] > 0)) continue;
      var cmd = {k: 'r', b: b.slice(), bg: s.fill};
      if (sp.r !== undefined) cmd.r = sp.r;
      cvRec(x, cmd);
    }
  }
  function cvBounds(pts) {
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (var i = 0; i < pts.length; i++) {
      var q = pts[i];
      if (q[0] < x0) x0 = q[0];
      if (q[0] > x1) x1 = q[0];
      if (q[1] < y0) y0 = q[1];
      if (q[1] > y1) y1 = q[1];
    }
    return [x0, y0, x1 - x0, y1 - y0];
  }
  function cvStroke(x) {
    var s = x._s, p = x._p, lw = s.lw * cvHScale(s.m);
    for (var i = 0; i < p.length; i++) {
      var sp = p[i];
      if (sp.b) {
        var cmd = {k: 'r', b: sp.b.slice(), bg: 'transparent', bd: s.lw + 'px solid ' + s.stroke};
        if (sp.r !== undefined) cmd.r = sp.r;
        cvRec(x, cmd);
        continue;
      }
      var q = sp.pts, n = q.length;
      for (var j = 0; j + 1 < n || (sp.cl && n > 1 && j + 1 === n); j++) {
        var a = q[j], e = q[(j + 1) % n], w = Math.abs(e[0] - a[0]), h = Math.abs(e[1] - a[1]);
        var bx = Math.min(a[0], e[0]), by = Math.min(a[1], e[1]);
        if (h < 1) { if (w > 0) cvRec(x, {k: 'r', b: [bx, (a[1] + e[1]) / 2 - lw / 2, w, lw], bg: s.stroke}); }
        else if (w < 1) cvRec(x, {k: 'r', b: [(a[0] + e[0]) / 2 - lw / 2, by, lw, h], bg: s.stroke});
        else cvRec(x, {k: 'l', b: [bx, by, w, h], c: s.stroke, d: (e[0] - a[0]) * (e[1] - a[1]) > 0 ? 1 : 2, lw: lw});
      }
    }
  }
  function cvMul(x, a, b, c, d, e, f) {
    var m = x._s.m;
    x._s.m = [m[0] * a + m[2] * b, m[1] * a + m[3] * b, m[0] * c + m[2] * d, m[1] * c + m[3] * d,
      m[0] * e + m[2] * f + m[4], m[1] * e + m[3] * f + m[5]];
  }
  function cvImageData(w, h) {
    w = Math.abs(Math.floor(Number(w))) || 0;
    h = Math.abs(Math.floor(Number(h))) || 0;
    var d = {width: w, height: h, data: new Uint8ClampedArray(w * h * 4), colorSpace: 'srgb'};
    if (typeof G.ImageData === 'function') Object.setPrototypeOf(d, G.ImageData.prototype);
    return d;
  }
  function CanvasRenderingContext2D() { illegal(); }
  function CanvasGradient() { illegal(); }
  // A path made apart from any context keeps its steps; filling or stroking it replays them on the context,
  // through the context's transform, in place of the current path.
  function Path2D(from) {
    Object.defineProperty(this, '_ps', {value: from instanceof Path2D ? from._ps.slice() : [], writable: true});
  }
  function cvWith(x, path, draw) {
    var keep = x._p, ps = path._ps;
    x._p = [];
    try {
      for (var i = 0; i < ps.length; i++) cvProto[ps[i][0]].apply(x, ps[i][1]);
      draw(x);
    } finally {
      x._p = keep;
    }
  }
  var cvProto = CanvasRenderingContext2D.prototype;
  function cvMake(c) {
    var x = Object.create(cvProto);
    Object.defineProperty(x, '_c', {value: c});
    ['_s', '_st', '_p'].forEach(function (k) { Object.defineProperty(x, k, {value: null, writable: true}); });
    x._s = cvState();
    x._st = [];
    x._p = [];
    return x;
  }
  def(cvProto, 'canvas', function () { return this._c; });
  ['fillStyle', 'strokeStyle'].forEach(function (k) {
    var t = k === 'fillStyle' ? 'fill' : 'stroke', to = t + 'O';
    def(cvProto, k, function () { return this._s[to] || this._s[t]; }, function (v) {
      var c = cvColour(v);
      if (c === null) return;
      var s = this._s;
      s[t] = c;
      s[to] = v !== null && typeof v === 'object' ? v : null;
    });
  });
  [['font', 'font'], ['textAlign', 'align'], ['textBaseline', 'base']].forEach(function (p) {
    def(cvProto, p[0], function () { return this._s[p[1]]; }, function (v) { this._s[p[1]] = String(v); });
  });
  def(cvProto, 'globalAlpha', function () { return this._s.alpha; }, function (v) {
    v = Number(v);
    if (v >= 0 && v <= 1) this._s.alpha = v;
  });
  def(cvProto, 'lineWidth', function () { return this._s.lw; }, function (v) {
    v = Number(v);
    if (v > 0 && isFinite(v)) this._s.lw = v;
  });
  Object.keys(CV_KEEP).forEach(function (k) {
    def(cvProto, k, function () { return this._s.x[k]; }, function (v) { this._s.x[k] = v; });
  });
  function nop() {}
  methods(cvProto, {
    save: function () { this._st.push(cvCopy(this._s)); },
    restore: function () { if (this._st.length) this._s = this._st.pop(); },
    transform: function (a, b, c, d, e, f) {
      var v = [a, b, c, d, e, f].map(Number);
      if (cvFin.apply(null, v)) cvMul(this, v[0], v[1], v[2], v[3], v[4], v[5]);
    },
    setTransform: function (a, b, c, d, e, f) {
      var v = [1, 0, 0, 1, 0, 0];
      if (a !== null && typeof a === 'object') {
        v = ['a', 'b', 'c', 'd', 'e', 'f'].map(function (k, i) { return a[k] === undefined ? v[i] : Number(a[k]); });
      } else if (arguments.length) v = [a, b, c, d, e, f].map(Number);
      if (cvFin.apply(null, v)) this._s.m = v;
    },
    resetTransform: function () { this._s.m = [1, 0, 0, 1, 0, 0]; },
    getTransform: function () {
      var m = this._s.m;
      return {a: m[0], b: m[1], c: m[2], d: m[3], e: m[4], f: m[5], is2D: true,
        isIdentity: m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1 && m[4] === 0 && m[5] === 0};
    },
    translate: function (tx, ty) {
      tx = Number(tx); ty = Number(ty);
      if (cvFin(tx, ty)) cvMul(this, 1, 0, 0, 1, tx, ty);
    },
    scale: function (sx, sy) {
      sx = Number(sx); sy = arguments.length < 2 ? sx : Number(sy);
      if (cvFin(sx, sy)) cvMul(this, sx, 0, 0, sy, 0, 0);
    },
    rotate: function (t) {
      t = Number(t);
      if (cvFin(t)) cvMul(this, Math.cos(t), Math.sin(t), -Math.sin(t), Math.cos(t), 0, 0);
    },
    fillRect: function (x, y, w, h) {
      x = Number(x); y = Number(y); w = Number(w); h = Number(h);
      if (!cvFin4(x, y, w, h) || w === 0 || h === 0) return;
      var bb = cvBox(this._s.m, x, y, w, h), c = this._c;
      // A fill that hides everything under it ends those commands: a repainted background does not pile up.
      if (cvOpaque(this._s)) cvCover(c, bb);
      cvRec(this, {k: 'r', b: bb, bg: this._s.fill});
    },
    strokeRect: function (x, y, w, h) {
      x = Number(x); y = Number(y); w = Number(w); h = Number(h);
      if (!cvFin4(x, y, w, h)) return;
      cvRec(this, {k: 'r', b: cvBox(this._s.m, x, y, w, h), bg: 'transparent',
        bd: this._s.lw + 'px solid ' + this._s.stroke});
    },
    clearRect: function (x, y, w, h) {
      var c = this._c, ops = cvOps(c), n = ops.length;
      x = Number(x); y = Number(y); w = Number(w); h = Number(h);
      if (!n || !cvFin(x, y, w, h)) return;
      var bb = cvBox(this._s.m, x, y, w, h), sz = cvSize(c);
      if (bb[0] <= 0 && bb[1] <= 0 && bb[0] + bb[2] >= sz[0] && bb[1] + bb[3] >= sz[1]) cvSet(c, []);
      else cvSet(c, ops.filter(function (o) { return !cvInside(o.b, bb); }));
      if (c._ops.length !== n) mutN();
    },
    fillText: function (t, x, y) { cvText(this, t, x, y, this._s.fill); },
    strokeText: function (t, x, y) { cvText(this, t, x, y, this._s.stroke); },
    measureText: function (t) {
      var f = this._s.font, size = cvFontSize(f), w = cvWidth(String(t), f), asc = 0.8 * size, dsc = 0.2 * size;
      var r = {width: w, actualBoundingBoxLeft: 0, actualBoundingBoxRight: w, actualBoundingBoxAscent: asc,
        actualBoundingBoxDescent: dsc, fontBoundingBoxAscent: asc, fontBoundingBoxDescent: dsc,
        emHeightAscent: asc, emHeightDescent: dsc};
      if (typeof G.TextMetrics === 'function') Object.setPrototypeOf(r, G.TextMetrics.prototype);
      return r;
    },
    drawImage: function (img) { cvDraw(this, img, Array.prototype.slice.call(arguments, 1)); },
    beginPath: function () { this._p = []; },
    moveTo: function (x, y) {
      x = Number(x); y = Number(y);
      if (cvFin4(x, y, 0, 0)) this._p.push({pts: [cvPt(this._s.m, x, y)], cl: false});
    },
    lineTo: function (x, y) { cvLine(this, x, y); },
    closePath: function () { var l = cvLast(this); if (l && l.pts) l.cl = true; },
    rect: function (x, y, w, h) {
      x = Number(x); y = Number(y); w = Number(w); h = Number(h);
      if (cvFin4(x, y, w, h)) this._p.push({b: cvBox(this._s.m, x, y, w, h)});
    },
    roundRect: function (x, y, w, h, r) {
      x = Number(x); y = Number(y); w = Number(w); h = Number(h);
      if (Array.isArray(r)) r = r[0];
      if (r !== null && typeof r === 'object') r = r.x;
      r = Number(r) || 0;
      if (cvFin(x, y, w, h)) this._p.push({b: cvBox(this._s.m, x, y, w, h), r: r * cvHScale(this._s.m)});
    },
    arc: function (x, y, r) { cvOval(this, x, y, r, r); },
    ellipse: function (x, y, rx, ry) { cvOval(this, x, y, rx, ry); },
    arcTo: function (x1, y1, x2, y2) { cvLine(this, x2, y2); },
    quadraticCurveTo: function (cx, cy, x, y) { cvLine(this, x, y); },
    bezierCurveTo: function (c1x, c1y, c2x, c2y, x, y) { cvLine(this, x, y); },
    fill: function (p) { if (p instanceof Path2D) cvWith(this, p, cvFill); else cvFill(this); },
    stroke: function (p) { if (p instanceof Path2D) cvWith(this, p, cvStroke); else cvStroke(this); },
    clip: nop, setLineDash: nop, putImageData: nop, drawFocusIfNeeded: nop, scrollPathIntoView: nop,
    getLineDash: function () { return []; },
    isPointInPath: function () { return false; }, isPointInStroke: function () { return false; },
    createLinearGradient: function () { return cvGradient(); },
    createRadialGradient: function () { return cvGradient(); },
    createConicGradient: function () { return cvGradient(); },
    createPattern: function () {
      var p = Object.create(typeof G.CanvasPattern === 'function' ? G.CanvasPattern.prototype : Object.prototype);
      Object.defineProperty(p, '_cvc', {value: '#888'});
      Object.defineProperty(p, Symbol.toStringTag, {value: 'CanvasPattern'});
      return p;
    },
    createImageData: function (w, h) {
      return w !== null && typeof w === 'object' ? cvImageData(w.width, w.height) : cvImageData(w, h);
    },
    getImageData: function (x, y, w, h) { return cvImageData(w, h); }
  });
  Object.defineProperty(cvProto, Symbol.toStringTag, {value: 'CanvasRenderingContext2D', configurable: true});
  function cvGradient() {
    var g = Object.create(CanvasGradient.prototype);
    Object.defineProperty(g, '_cvc', {value: null, writable: true});
    return g;
  }
  methods(CanvasGradient.prototype, {
    addColorStop: function (off, col) { if (this._cvc === null) this._cvc = cvColour(String(col)); }
  });
  Object.defineProperty(CanvasGradient.prototype, Symbol.toStringTag, {value: 'CanvasGradient', configurable: true});
  ['closePath', 'moveTo', 'lineTo', 'bezierCurveTo', 'quadraticCurveTo', 'arc', 'arcTo', 'ellipse', 'rect',
    'roundRect'].forEach(function (m) {
    methods(Path2D.prototype, Object.defineProperty({}, m, {enumerable: true, value: function () {
      this._ps.push([m, Array.prototype.slice.call(arguments)]);
    }}));
  });
  methods(Path2D.prototype, {
    addPath: function (p) { if (p instanceof Path2D) this._ps = this._ps.concat(p._ps); }
  });
  // The canvas members of its tag, and its size.
  (function () {
    var p = tagProto.canvas;
    methods(p, {
      getContext: function (type) {
        __cvUse = 1;
        if (this.localName !== 'canvas' || String(type).toLowerCase() !== '2d' || __NOCV) return null;
        if (!this._ctx) { this._ctx = cvMake(this); cvOps(this); }
        return this._ctx;
      },
      toDataURL: function () { return 'data:,'; },
      toBlob: function (cb) { if (typeof cb === 'function') __addTimer(function () { cb(null); }, 0); },
      transferControlToOffscreen: function () { throw DOMException('Not supported', 'NotSupportedError'); }
    });
    def(p, 'width', function () { return cvSize(this)[0]; }, function (v) { setAttr(this, 'width', String(v | 0)); });
    def(p, 'height', function () { return cvSize(this)[1]; }, function (v) { setAttr(this, 'height', String(v | 0)); });
  })();
  // A new width or height starts the drawing afresh.
  var cvAttr0 = __hk.attr;
  __hk.attr = function (e, k) {
    if (cvAttr0) cvAttr0(e, k);
    if ((k === 'width' || k === 'height') && e.localName === 'canvas' && (e._ops || e._ctx)) cvReset(e);
  };
  G.CanvasRenderingContext2D = CanvasRenderingContext2D;
  G.CanvasGradient = CanvasGradient;
  G.Path2D = Path2D;
  G.OffscreenCanvas = function OffscreenCanvas(w, h) {
    var c = __doc.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  };
  G.createImageBitmap = function (img) {
    var w = 0, h = 0;
    if (img && img.nodeType === 1 && img.localName === 'canvas') { var s = cvSize(img); w = s[0]; h = s[1]; }
    else if (img && img.nodeType === 1 && img.localName === 'img') {
      var nat = __natSize(img);
      w = nat[0] || cvDim(img, 'width', 0);
      h = nat[1] || cvDim(img, 'height', 0);
    } else if (img) { w = Number(img.width) || 0; h = Number(img.height) || 0; }
    var b = {image: img, width: w, height: h, close: nop};
    Object.defineProperty(b, '_cvb', {value: 1});
    return Promise.resolve(b);
  };

  // The HTML form of a drawing: every command one positioned link box, in recording order.
  function cvR(v) { return Math.round(v * 10) / 10; }
  // cvR(v) as text, the common case of tenths in integer range written without a call to the number printer.
  function cvS(v) {
    if (v === (v | 0)) return '' + v;
    var k = Math.round(v * 10);
    if (k !== (k | 0) || k % 10 === 0) return '' + k / 10;
    return k < 0 ? '-' + ((-k - -k % 10) / 10) + '.' + (-k % 10) : (k - k % 10) / 10 + '.' + k % 10;
  }
  // The part of a text box's style its font decides, by font text.
  var cvFst = new Map();
  function cvFontStyle(f) {
    var r = cvFst.get(f);
    if (r === undefined) {
      r = (cvBold(f) ? 'font-weight:bold;' : '') + (/serif/i.test(f) && !/sans/i.test(f) ? 'font-family:serif;' : '');
      if (cvFst.size >= 256) cvFst.clear();
      cvFst.set(f, r);
    }
    return r;
  }
  // Addresses the box may show as its background: the web's, the browser's own image numbers and inline
  // images, written so that none can end the url() and add CSS of its own.
  function cvUrl(u) {
    u = String(u);
    if (!/^(https?:|kvdu:|data:image\/)/i.test(u)) return null;
    if (/^data:/i.test(u)) u = dataUri(u);
    return u.replace(/[\\'"()\x00-\x1f\x7f-\x9f]/g, function (c) {
      var h = c.charCodeAt(0).toString(16).toUpperCase();
      return (h.length < 2 ? '%0' : '%') + h;
    });
  }
  // The segment from (x0, y0) to (x1, y1) inside 0..W x 0..H, or null.
  function cvClip(x0, y0, x1, y1, W, H) {
    var dx = x1 - x0, dy = y1 - y0;
    cvT[0] = 0;
    cvT[1] = 1;
    if (!cvEdge(-dx, x0) || !cvEdge(dx, W - x0) || !cvEdge(-dy, y0) || !cvEdge(dy, H - y0)) return null;
    var t0 = cvT[0], t1 = cvT[1];
    return [x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy];
  }
  // One edge of the clip: narrows the segment's parameter range [cvT[0], cvT[1]]; false when nothing is left.
  var cvT = [0, 1];
  function cvEdge(p, q) {
    if (p === 0) return q >= 0;
    var r = q / p;
    if (p < 0) { if (r > cvT[1]) return false; if (r > cvT[0]) cvT[0] = r; }
    else { if (r < cvT[0]) return false; if (r < cvT[1]) cvT[1] = r; }
    return true;
  }
  // A box's canvas point. The first time, the command itself is the point (a drawing redrawn every frame then
  // makes no object per box); _pt 1 stands for it. A box moved since or a number reclaimed gets a point of its own.
  function cvPoint(c, o, x, y) {
    var p = o._pt;
    if (p === undefined) {
      o.canvas = c;
      o.x = x;
      o.y = y;
      o._pt = 1;
      return mark(o);
    }
    if (p === 1) p = o;
    if (__N[p._ev] !== p || p.x !== x || p.y !== y) o._pt = p = {canvas: c, x: x, y: y};
    return mark(p);
  }
  function cvHtml(c) {
    var sz = cvSize(c), d = cvDisp(c), W = d[0], H = d[1], kx = sz[0] ? W / sz[0] : 1, ky = sz[1] ? H / sz[1] : 1;
    var ops = cvOps(c), out = [];
    for (var i = 0; i < ops.length; i++) {
      var o = ops[i], b = o.b, x = b[0] * kx, y = b[1] * ky, w = b[2] * kx, h = b[3] * ky, ln = '', inner = '';
      if (x >= W || y >= H || x + w <= 0 || y + h <= 0) continue;
      if (o.k === 'l') {
        var s = o.d === 1 ? cvClip(x, y, x + w, y + h, W, H) : cvClip(x, y + h, x + w, y, W, H);
        if (!s) continue;
        x = Math.min(s[0], s[2]);
        y = Math.min(s[1], s[3]);
        w = Math.max(1, Math.abs(s[2] - s[0]));
        h = Math.max(1, Math.abs(s[3] - s[1]));
        ln = o.d + ',' + Math.min(20, Math.max(1, Math.round(o.lw * kx)));
      }
      var url = null, k = o.k;
      if (k === 'i' && (url = cvUrl(o.u)) === null) continue;
      var st = 'position:absolute;display:block;left:' + cvS(x) + 'px;top:' + cvS(y) + 'px;width:' + cvS(w) +
        'px;height:' + cvS(h) + 'px;text-decoration:none;' + (o.a !== undefined ? 'opacity:' + cvS(o.a) + ';' : '');
      if (k === 'r') {
        st += 'background:' + o.bg + ';';
        if (o.bd) st += 'border:' + o.bd + ';box-sizing:border-box;';
        if (o.r === 'c') st += 'border-radius:50%;';
        else if (o.r > 0) st += 'border-radius:' + cvS(o.r * kx) + 'px;';
      } else if (k === 'l') {
        st += 'background:' + o.c + ';';
      } else if (k === 't') {
        var fs = cvS(o.fs * ky);
        st += 'width:auto;white-space:nowrap;color:' + o.c + ';font-size:' + fs + 'px;line-height:' + fs + 'px;' +
          cvFontStyle(o.f);
        inner = escT(o.t);
      } else {
        st += 'overflow:hidden;';
        inner = '<span style="' + escA('display:inline-block;vertical-align:top;width:' + cvR(w) + 'px;height:' +
          cvR(h) + 'px;background-image:url(\'' + url + '\');background-repeat:no-repeat;background-position:' +
          cvR(o.o[0] * kx) + 'px ' + cvR(o.o[1] * ky) + 'px;' +
          (o.z ? 'background-size:' + cvR(o.z[0] * kx) + 'px ' + cvR(o.z[1] * ky) + 'px;' : '')) + '"></span>';
      }
      var n = cvPoint(c, o, (x + w / 2) / kx, (y + h / 2) / ky);
      // The style is made of numbers and checked colours; only an image's address needs escaping, done above.
      out.push('<a href="#kvev-' + n + '"' + (ln ? ' data-kvln="' + ln + '"' : '') + ' style="' + st + '">' +
        inner + '</a>');
    }
    return out.join('');
  }
  // A canvas with a drawing is written as a span of its size holding the drawing's boxes.
  function cvSpan(c, m) {
    var d = cvDisp(c), sty = c._a.style || '', drop = {}, k;
    if (m.drop) for (k in m.drop) drop[k] = 1;
    drop.style = 1;
    var s = sty + ';display:inline-block;' +
      (/(^|;)\s*position\s*:\s*(absolute|fixed)\b/i.test(sty) ? '' : 'position:relative;') +
      'overflow:hidden;vertical-align:top;width:' + d[0] + 'px;height:' + d[1] + 'px;';
    var t = startTag(c, m.extra, true, drop);
    return '<span style="' + escA(s) + '"' + t.slice(1 + (c._qn || c.localName).length) + cvHtml(c) + '</span>';
  }
  // A click on a drawn box: the sequence of a real click, on the canvas, at the box's point.
  function cvFire(p, pt) {
    var c = p.canvas, x = pt ? pt[0] : p.x, y = pt ? pt[1] : p.y;
    function init(b) {
      return {bubbles: true, cancelable: true, composed: true, view: G, clientX: x, clientY: y, pageX: x,
        pageY: y, screenX: x, screenY: y, offsetX: p.x, offsetY: p.y, button: 0, buttons: b, pointerId: 1,
        pointerType: 'mouse', isPrimary: true};
    }
    tryFire(c, 'pointerdown', G.PointerEvent, init(1));
    tryFire(c, 'mousedown', G.MouseEvent, init(1));
    tryFire(c, 'pointerup', G.PointerEvent, init(0));
    tryFire(c, 'mouseup', G.MouseEvent, init(0));
    tryFire(c, 'click', G.MouseEvent, init(0));
  }

  // ---- ranges and tree iterators
  // The newest 64 Ranges and NodeIterators follow tree changes; older ones keep working without updates, a
  // Range then holding its points within its nodes' current lengths.
  var __RG = [], __NI = [];
  function nodeLen(n) {
    var t = n.nodeType;
    if (t === 10) return 0;
    if (t === 3 || t === 8 || t === 4 || t === 7) return dataOf(n).length;
    return n._c ? n._c.length : 0;
  }
  function idx(n) { return n._p ? n._p._c.indexOf(n) : 0; }
  function isChar(n) { var t = n.nodeType; return t === 3 || t === 8 || t === 4 || t === 7; }
  function inclAnc(a, b) { return contains(a, b); }
  // Compares boundary points (a, oa) and (b, ob) of one tree: -1 before, 0 equal, 1 after.
  function cmpBP(a, oa, b, ob) {
    if (a === b) return oa === ob ? 0 : oa < ob ? -1 : 1;
    if (order(b, a) < 0 && !contains(b, a)) return -cmpBP(b, ob, a, oa);
    if (contains(a, b)) {
      var c = b;
      while (c._p !== a) c = c._p;
      return idx(c) < oa ? 1 : -1;
    }
    if (contains(b, a)) return -cmpBP(b, ob, a, oa);
    return -1;
  }
  function Range(d) {
    if (!(this instanceof Range)) throw new TypeError("Failed to construct 'Range'");
    var doc = d && d.nodeType === 9 ? d : __doc;
    this._sc = doc; this._so = 0; this._ec = doc; this._eo = 0;
    __RG.push(this);
    if (__RG.length > 64) __RG.shift();
  }
  var RC = {START_TO_START: 0, START_TO_END: 1, END_TO_END: 2, END_TO_START: 3};
  for (var rck in RC) { Range[rck] = RC[rck]; Range.prototype[rck] = RC[rck]; }
  // A Range that is no longer updated keeps its points inside their nodes.
  function fix(r) {
    if (__RG.indexOf(r) >= 0) return r;
    var l = nodeLen(r._sc);
    if (r._so > l) r._so = l;
    l = nodeLen(r._ec);
    if (r._eo > l) r._eo = l;
    return r;
  }
  function bpCheck(n, off) {
    if (!n || typeof n.nodeType !== 'number' || n.nodeType === 10) throw fail('InvalidNodeTypeError');
    off = off >>> 0;
    if (off > nodeLen(n)) throw fail('IndexSizeError');
    return off;
  }
  function setBP(r, start, n, off) {
    off = bpCheck(n, off);
    if (start) {
      r._sc = n; r._so = off;
      if (treeRoot(r._ec) !== treeRoot(n) || cmpBP(n, off, r._ec, r._eo) > 0) { r._ec = n; r._eo = off; }
    } else {
      r._ec = n; r._eo = off;
      if (treeRoot(r._sc) !== treeRoot(n) || cmpBP(n, off, r._sc, r._so) < 0) { r._sc = n; r._so = off; }
    }
  }
  function parentOf(n) {
    if (!n || typeof n.nodeType !== 'number' || !n._p) throw fail('InvalidNodeTypeError');
    return n._p;
  }
  function common(r) {
    for (var n = r._sc; n; n = n._p) if (contains(n, r._ec)) return n;
    return r._sc;
  }
  function contained(r, n) {
    return treeRoot(n) === treeRoot(r._sc) && cmpBP(n, 0, r._sc, r._so) > 0 && cmpBP(n, nodeLen(n), r._ec, r._eo) < 0;
  }
  function charClone(n, data) { var c = n.nodeType === 8 ? mkComment(data) : mkText(null, data); return c; }
  // Extract (mode 'x'), clone ('c') or delete ('d') the Range's contents into a new fragment.
  function rangeTake(r, mode) {
    var f = mkFrag(), sc = r._sc, so = r._so, ec = r._ec, eo = r._eo;
    if (sc._od) f._od = sc._od;
    if (sc === ec && so === eo) return f;
    if (sc === ec && isChar(sc)) {
      var c = charClone(sc, dataOf(sc).slice(so, eo));
      if (mode !== 'd') rawAppend(f, c);
      if (mode !== 'c') edit(sc, so, eo - so, '');
      return f;
    }
    var ca = common(r), first = null, last = null, kids0 = ca._c || [], i;
    if (!contains(sc, ec)) for (i = 0; i < kids0.length; i++) if (contains(kids0[i], sc)) { first = kids0[i]; break; }
    if (!contains(ec, sc)) for (i = kids0.length - 1; i >= 0; i--) if (contains(kids0[i], ec)) { last = kids0[i]; break; }
    var inside = [];
    for (i = 0; i < kids0.length; i++) if (contained(r, kids0[i])) inside.push(kids0[i]);
    for (i = 0; i < inside.length; i++) if (inside[i].nodeType === 10) throw fail('HierarchyRequestError');
    var nn = null, no = 0;
    if (mode !== 'c') {
      if (contains(sc, ec)) { nn = sc; no = so; }
      else {
        var ref = sc;
        while (ref._p && !contains(ref._p, ec)) ref = ref._p;
        nn = ref._p; no = idx(ref) + 1;
      }
    }
    if (first && isChar(first)) {
      c = charClone(sc, dataOf(sc).slice(so));
      if (mode !== 'd') rawAppend(f, c);
      if (mode !== 'c') edit(sc, so, nodeLen(sc) - so, '');
    } else if (first) {
      var fc = clone(first, false);
      var sub = {_sc: sc, _so: so, _ec: first, _eo: nodeLen(first)};
      var sf = rangeTake(sub, mode);
      if (mode !== 'd') { adopt(fc, sf); rawAppend(f, fc); }
    }
    for (i = 0; i < inside.length; i++) {
      if (mode === 'c') rawAppend(f, clone(inside[i], true));
      else if (mode === 'x') adopt(f, inside[i]);
      else remove(inside[i]._p, inside[i]);
    }
    if (last && isChar(last)) {
      c = charClone(ec, dataOf(ec).slice(0, eo));
      if (mode !== 'd') rawAppend(f, c);
      if (mode !== 'c') edit(ec, 0, eo, '');
    } else if (last) {
      var lc = clone(last, false);
      sub = {_sc: last, _so: 0, _ec: ec, _eo: eo};
      sf = rangeTake(sub, mode);
      if (mode !== 'd') { adopt(lc, sf); rawAppend(f, lc); }
    }
    if (mode !== 'c') { r._sc = r._ec = nn; r._so = r._eo = no; }
    return f;
  }
  function rangeInsert(r, node) {
    need(node);
    var sc = r._sc, so = r._so, t = sc.nodeType;
    if (t === 8 || t === 7 || (t === 3 && !sc._p) || sc === node) throw fail('HierarchyRequestError');
    var ref = t === 3 ? sc : (sc._c && sc._c[so]) || null;
    var par = ref ? ref._p : sc;
    if (node.nodeType === 9 || contains(node, par)) throw fail('HierarchyRequestError');
    if (t === 3) ref = sc.splitText(so);
    if (ref === node) ref = node._p ? (node._p._c[idx(node) + 1] || null) : null;
    if (node._p) remove(node._p, node);
    var off = ref ? idx(ref) : nodeLen(par);
    off += node.nodeType === 11 ? (node._c ? node._c.length : 0) : 1;
    var collapsed = r._sc === r._ec && r._so === r._eo;
    adopt(par, node, ref ? idx(ref) : undefined);
    if (collapsed) { r._ec = par; r._eo = off; }
  }
  function partialNonText(r) {
    var ca = common(r), n;
    for (n = r._sc; n && n !== ca; n = n._p) if (n.nodeType !== 3 && !contains(n, r._ec)) return true;
    for (n = r._ec; n && n !== ca; n = n._p) if (n.nodeType !== 3 && !contains(n, r._sc)) return true;
    return false;
  }
  def(Range.prototype, 'startContainer', function () { return fix(this)._sc; });
  def(Range.prototype, 'startOffset', function () { return fix(this)._so; });
  def(Range.prototype, 'endContainer', function () { return fix(this)._ec; });
  def(Range.prototype, 'endOffset', function () { return fix(this)._eo; });
  def(Range.prototype, 'collapsed', function () { fix(this); return this._sc === this._ec && this._so === this._eo; });
  def(Range.prototype, 'commonAncestorContainer', function () { return common(fix(this)); });
  methods(Range.prototype, {
    setStart: function (n, o) { setBP(fix(this), true, n, o); },
    setEnd: function (n, o) { setBP(fix(this), false, n, o); },
    setStartBefore: function (n) { var p = parentOf(n); setBP(fix(this), true, p, idx(n)); },
    setStartAfter: function (n) { var p = parentOf(n); setBP(fix(this), true, p, idx(n) + 1); },
    setEndBefore: function (n) { var p = parentOf(n); setBP(fix(this), false, p, idx(n)); },
    setEndAfter: function (n) { var p = parentOf(n); setBP(fix(this), false, p, idx(n) + 1); },
    collapse: function (toStart) {
      fix(this);
      if (toStart) { this._ec = this._sc; this._eo = this._so; } else { this._sc = this._ec; this._so = this._eo; }
    },
    selectNode: function (n) {
      var p = parentOf(n), i = idx(n);
      fix(this);
      this._sc = this._ec = p; this._so = i; this._eo = i + 1;
    },
    selectNodeContents: function (n) {
      if (!n || typeof n.nodeType !== 'number' || n.nodeType === 10) throw fail('InvalidNodeTypeError');
      fix(this);
      this._sc = this._ec = n; this._so = 0; this._eo = nodeLen(n);
    },
    compareBoundaryPoints: function (how, other) {
      how = +how;
      if (how !== 0 && how !== 1 && how !== 2 && how !== 3) throw fail('NotSupportedError');
      if (!(other instanceof Range)) throw new TypeError("Failed to execute 'compareBoundaryPoints' on 'Range'");
      fix(this); fix(other);
      if (treeRoot(this._sc) !== treeRoot(other._sc)) throw fail('WrongDocumentError');
      var a = how === 0 || how === 3 ? [this._sc, this._so] : [this._ec, this._eo];
      var b = how === 0 || how === 1 ? [other._sc, other._so] : [other._ec, other._eo];
      return cmpBP(a[0], a[1], b[0], b[1]);
    },
    cloneRange: function () {
      fix(this);
      var r = new Range(__doc);
      r._sc = this._sc; r._so = this._so; r._ec = this._ec; r._eo = this._eo;
      return r;
    },
    detach: function () {},
    toString: function () {
      fix(this);
      var sc = this._sc, ec = this._ec, so = this._so, eo = this._eo;
      if (sc === ec && sc.nodeType === 3) return dataOf(sc).slice(so, eo);
      var s = sc.nodeType === 3 ? dataOf(sc).slice(so) : '', r = this;
      var st = [common(this)];
      while (st.length) {
        var n = st.pop();
        if (n.nodeType === 3 && contained(r, n)) s += dataOf(n);
        var c = n._c;
        if (c) for (var i = c.length - 1; i >= 0; i--) st.push(c[i]);
      }
      return s + (ec.nodeType === 3 ? dataOf(ec).slice(0, eo) : '');
    },
    extractContents: function () { return rangeTake(fix(this), 'x'); },
    cloneContents: function () { return rangeTake(fix(this), 'c'); },
    deleteContents: function () { rangeTake(fix(this), 'd'); },
    insertNode: function (n) { rangeInsert(fix(this), n); },
    surroundContents: function (np) {
      fix(this);
      if (partialNonText(this)) throw fail('InvalidStateError');
      need(np);
      var t = np.nodeType;
      if (t === 9 || t === 10 || t === 11) throw fail('InvalidNodeTypeError');
      var f = rangeTake(this, 'x');
      if (np._c && np._c.length) replaceKids(np, null);
      rangeInsert(this, np);
      adopt(np, f);
      this.selectNode(np);
    },
    getBoundingClientRect: function () {
      return {x: 0, y: 0, width: 0, height: 0, top: 0, left: 0, right: 0, bottom: 0,
        toJSON: function () { return this; }};
    },
    getClientRects: function () { return []; },
    createContextualFragment: function (h) { return parseFrag(String(h), 'body', false); }
  });

  // Live updates under tree and text changes.
  function eachBP(fn) {
    for (var i = 0; i < __RG.length; i++) {
      var r = __RG[i], s = fn(r._sc, r._so), e = fn(r._ec, r._eo);
      if (s) { r._sc = s[0]; r._so = s[1]; }
      if (e) { r._ec = e[0]; r._eo = e[1]; }
    }
  }
  __hk.rngIns = function (p, i, k) {
    if (!__RG.length || !k) return;
    eachBP(function (n, o) { return n === p && o > i ? [n, o + k] : null; });
  };
  __hk.rngDel = function (c, p, i) {
    if (__RG.length) eachBP(function (n, o) {
      if (contains(c, n)) return [p, i];
      return n === p && o > i ? [n, o - 1] : null;
    });
    for (var j = 0; j < __NI.length; j++) niRemoving(__NI[j], c);
  };
  __hk.rngText = function (t, o, n, m) {
    if (!__RG.length) return;
    eachBP(function (x, off) {
      if (x !== t) return null;
      if (off > o + n) return [x, off + m - n];
      if (off > o) return [x, o];
      return null;
    });
  };
  __hk.rngSplit = function (t, nt, off) {
    if (!__RG.length) return;
    var p = t._p, at = p ? idx(t) + 1 : -1;
    eachBP(function (x, o) {
      if (x === t && o > off) return [nt, o - off];
      if (p && x === p && o === at) return [x, o + 1];
      return null;
    });
  };

  // ---- NodeFilter, NodeIterator, TreeWalker
  var NodeFilter = {FILTER_ACCEPT: 1, FILTER_REJECT: 2, FILTER_SKIP: 3, SHOW_ALL: 0xFFFFFFFF, SHOW_ELEMENT: 1,
    SHOW_ATTRIBUTE: 2, SHOW_TEXT: 4, SHOW_CDATA_SECTION: 8, SHOW_PROCESSING_INSTRUCTION: 64, SHOW_COMMENT: 128,
    SHOW_DOCUMENT: 256, SHOW_DOCUMENT_TYPE: 512, SHOW_DOCUMENT_FRAGMENT: 1024};
  function filterNode(it, n) {
    if (it._active) throw fail('InvalidStateError');
    if (!((1 << (n.nodeType - 1)) & it._show)) return 3;
    var f = it._filter;
    if (!f) return 1;
    it._active = true;
    try {
      return +(typeof f === 'function' ? f.call(null, n) : f.acceptNode(n));
    } finally {
      it._active = false;
    }
  }
  function iterInit(it, root, show, filter) {
    if (!root || typeof root.nodeType !== 'number') throw fail('NotSupportedError');
    it._root = root;
    it._show = show === undefined ? 0xFFFFFFFF : show >>> 0;
    it._filter = filter === undefined ? null : filter;
    it._active = false;
  }
  function following(n, root) {
    if (n._c && n._c.length) return n._c[0];
    return followingOut(n, root);
  }
  function followingOut(n, root) {
    for (; n && n !== root; n = n._p) {
      var p = n._p;
      if (!p) return null;
      var s = p._c[idx(n) + 1];
      if (s) return s;
    }
    return null;
  }
  function lastDesc(n) { while (n._c && n._c.length) n = n._c[n._c.length - 1]; return n; }
  function preceding(n, root) {
    if (n === root || !n._p) return null;
    var i = idx(n);
    return i > 0 ? lastDesc(n._p._c[i - 1]) : n._p;
  }
  function NodeIterator() { illegal(); }
  function niRemoving(it, gone) {
    var ref = it._ref, root = it._root;
    if (gone === root || !contains(gone, ref) || !contains(root, gone)) return;
    if (it._pbr) {
      var nx = followingOut(gone, root);
      if (nx) { it._ref = nx; return; }
      it._pbr = false;
    }
    var p = gone._p, i = idx(gone);
    it._ref = i > 0 ? lastDesc(p._c[i - 1]) : p;
  }
  function niStep(it, next) {
    var n = it._ref, before = it._pbr;
    for (;;) {
      if (next) {
        if (!before) { n = following(n, it._root); if (!n) return null; } else before = false;
      } else {
        if (before) { n = preceding(n, it._root); if (!n) return null; } else before = true;
      }
      var res = filterNode(it, n);
      if (!contains(it._root, n)) { n = it._ref; before = it._pbr; continue; }
      if (res === 1) break;
    }
    it._ref = n;
    it._pbr = before;
    return n;
  }
  def(NodeIterator.prototype, 'root', function () { return this._root; });
  def(NodeIterator.prototype, 'whatToShow', function () { return this._show; });
  def(NodeIterator.prototype, 'filter', function () { return this._filter; });
  def(NodeIterator.prototype, 'referenceNode', function () { return this._ref; });
  def(NodeIterator.prototype, 'pointerBeforeReferenceNode', function () { return this._pbr; });
  methods(NodeIterator.prototype, {
    nextNode: function () { return niStep(this, true); },
    previousNode: function () { return niStep(this, false); },
    detach: function () {}
  });
  function TreeWalker() { illegal(); }
  def(TreeWalker.prototype, 'root', function () { return this._root; });
  def(TreeWalker.prototype, 'whatToShow', function () { return this._show; });
  def(TreeWalker.prototype, 'filter', function () { return this._filter; });
  def(TreeWalker.prototype, 'currentNode', function () { return this._cur; }, function (v) {
    if (v === null || v === undefined || typeof v.nodeType !== 'number') throw new TypeError('currentNode');
    this._cur = v;
  });
  function firstK(n, last) { var c = n._c; return c && c.length ? c[last ? c.length - 1 : 0] : null; }
  function sib(n, prev) {
    var p = n._p;
    if (!p) return null;
    return p._c[idx(n) + (prev ? -1 : 1)] || null;
  }
  function twChildren(w, last) {
    var n = firstK(w._cur, last);
    while (n) {
      var r = filterNode(w, n);
      if (r === 1) { w._cur = n; return n; }
      if (r === 3) { var c = firstK(n, last); if (c) { n = c; continue; } }
      while (n) {
        var s = sib(n, last);
        if (s) { n = s; break; }
        var p = n._p;
        if (!p || p === w._root || p === w._cur) return null;
        n = p;
      }
    }
    return null;
  }
  function twSiblings(w, prev) {
    var n = w._cur;
    if (n === w._root) return null;
    for (;;) {
      var s = sib(n, prev);
      while (s) {
        n = s;
        var r = filterNode(w, n);
        if (r === 1) { w._cur = n; return n; }
        s = firstK(n, prev);
        if (r === 2 || !s) s = sib(n, prev);
      }
      n = n._p;
      if (!n || n === w._root) return null;
      if (filterNode(w, n) === 1) return null;
    }
  }
  methods(TreeWalker.prototype, {
    parentNode: function () {
      var n = this._cur;
      while (n && n !== this._root) {
        n = n._p;
        if (n && filterNode(this, n) === 1) { this._cur = n; return n; }
      }
      return null;
    },
    firstChild: function () { return twChildren(this, false); },
    lastChild: function () { return twChildren(this, true); },
    nextSibling: function () { return twSiblings(this, false); },
    previousSibling: function () { return twSiblings(this, true); },
    previousNode: function () {
      var n = this._cur;
      while (n !== this._root) {
        var s = sib(n, true);
        while (s) {
          n = s;
          var r = filterNode(this, n);
          while (r !== 2 && n._c && n._c.length) { n = n._c[n._c.length - 1]; r = filterNode(this, n); }
          if (r === 1) { this._cur = n; return n; }
          s = sib(n, true);
        }
        if (n === this._root || !n._p) return null;
        n = n._p;
        if (filterNode(this, n) === 1) { this._cur = n; return n; }
      }
      return null;
    },
    nextNode: function () {
      var n = this._cur, r = 1;
      for (;;) {
        while (r !== 2 && n._c && n._c.length) {
          n = n._c[0];
          r = filterNode(this, n);
          if (r === 1) { this._cur = n; return n; }
        }
        var t = n, s = null;
        while (t) {
          if (t === this._root) return null;
          s = sib(t, false);
          if (s) { n = s; break; }
          t = t._p;
        }
        if (!s) return null;
        r = filterNode(this, n);
        if (r === 1) { this._cur = n; return n; }
      }
    }
  });
  methods(Document.prototype, {
    createRange: function () { return new Range(this); },
    createNodeIterator: function (root, show, filter) {
      var it = Object.create(NodeIterator.prototype);
      iterInit(it, root, show, filter);
      it._ref = root;
      it._pbr = true;
      __NI.push(it);
      if (__NI.length > 64) __NI.shift();
      return it;
    },
    createTreeWalker: function (root, show, filter) {
      var w = Object.create(TreeWalker.prototype);
      iterInit(w, root, show, filter);
      w._cur = root;
      return w;
    }
  });
  G.Range = Range;
  G.NodeFilter = NodeFilter;
  G.NodeIterator = NodeIterator;
  G.TreeWalker = TreeWalker;

  // ---- XPath: expressions compiled once to closures over the node records; attribute nodes are kept per element
  // so that the same attribute is the same object in every result.
  var XP_NS_XML = 'http://www.w3.org/XML/1998/namespace';
  var xpAttrs = new WeakMap();
  function xpAttr(e, k) {
    var m = xpAttrs.get(e);
    if (!m) xpAttrs.set(e, m = Object.create(null));
    var a = m[k];
    if (!a) {
      var P = G.Attr && G.Attr.prototype || Object.prototype, nm = spelling(e, k), c = nm.indexOf(':');
      a = m[k] = Object.create(P);
      Object.defineProperties(a, {_k: {value: k}, nodeType: {value: 2}, ownerElement: {value: e}, name: {value: nm},
        nodeName: {value: nm}, localName: {value: c > 0 ? nm.slice(c + 1) : nm},
        prefix: {value: c > 0 ? nm.slice(0, c) : null}, specified: {value: true}, parentNode: {value: null},
        namespaceURI: {value: c > 0 && nm.slice(0, c) === 'xml' ? XP_NS_XML : null}});
      ['value', 'nodeValue', 'textContent'].forEach(function (p) {
        Object.defineProperty(a, p, {get: function () { return OP.call(e._a, k) ? e._a[k] : ''; },
          set: function (v) { e.setAttribute(nm, v); }, enumerable: true});
      });
    }
    return a;
  }
  // The attribute nodes of an element in attribute order, namespace declarations left out.
  function xpAttrList(e) {
    var r = [];
    if (e.nodeType !== 1) return r;
    for (var k in e._a) if (k !== 'xmlns' && k.slice(0, 6) !== 'xmlns:') r.push(xpAttr(e, k));
    return r;
  }
  function xpParent(n) { return (n.nodeType === 2 ? n.ownerElement : n._p) || null; }
  // Children as the XPath tree sees them: document types are not nodes of it.
  function xpKids(n) {
    var c = n.nodeType === 2 ? null : n._c, r = [];
    if (c) for (var i = 0; i < c.length; i++) if (c[i].nodeType !== 10) r.push(c[i]);
    return r;
  }
  function xpDesc(n, out) {
    if (n.nodeType === 2) return;
    var st = [], c = n._c, i;
    if (c) for (i = c.length - 1; i >= 0; i--) st.push(c[i]);
    while (st.length) {
      var x = st.pop();
      if (x.nodeType === 10) continue;
      out.push(x);
      c = x._c;
      if (c) for (i = c.length - 1; i >= 0; i--) st.push(c[i]);
    }
  }
  function xpStrVal(n) {
    var t = n.nodeType;
    if (t === 2) return n.value;
    if (t === 3 || t === 4 || t === 7 || t === 8) return dataOf(n);
    return textOf(n);
  }

  // Document order for one evaluation: every tree met is numbered once, attributes between their element and its
  // first child.
  function xpOrder() {
    var idx = new Map(), roots = 0;
    function num(n) {
      var a = n.nodeType === 2 ? n.ownerElement : n;
      if (!a) return 0;
      var v = idx.get(a);
      if (v === undefined) {
        var base = ++roots * 1e9, i = 0, st = [treeRoot(a)];
        while (st.length) {
          var x = st.pop();
          idx.set(x, base + i++);
          var c = x._c;
          if (c) for (var j = c.length - 1; j >= 0; j--) st.push(c[j]);
        }
        v = idx.get(a);
      }
      if (n.nodeType !== 2) return v;
      var keys = Object.keys(a._a), k = keys.indexOf(n._k !== undefined ? n._k : n.localName);
      return v + (k + 1) / (keys.length + 2);
    }
    return function (l) {
      if (l.length < 2) return l;
      var keyed = l.map(function (n) { return [num(n), n]; });
      keyed.sort(function (x, y) { return x[0] - y[0]; });
      var r = [];
      for (var i = 0; i < keyed.length; i++) if (!i || keyed[i][1] !== keyed[i - 1][1]) r.push(keyed[i][1]);
      return r;
    };
  }

  function xpErr(expr) {
    return DOMException("The string '" + expr + "' is not a valid XPath expression.", 'SyntaxError');
  }
  // Tokens: [kind, text]; kinds are num, str, var, name (a name test), fn, type (a node type), axis, op, and the
  // punctuation itself.
  var XP_NODETYPES = {comment: 1, text: 1, 'processing-instruction': 1, node: 1};
  var XP_OPNAMES = {and: 1, or: 1, mod: 1, div: 1};
  function xpLex(s) {
    var t = [], i = 0, n = s.length, NC = /[A-Za-z_\u00c0-\uffff][\w.\-\u00b7\u00c0-\uffff]*/y;
    function prevOp() {
      if (!t.length) return true;
      var p = t[t.length - 1];
      return p[0] === 'op' || p[0] === '@' || p[0] === '::' || p[0] === '(' || p[0] === '[' || p[0] === ',';
    }
    function after(j) { while (j < n && /\s/.test(s.charAt(j))) j++; return j; }
    while (i < n) {
      var ch = s.charAt(i), m;
      if (/\s/.test(ch)) { i++; continue; }
      if (ch === '"' || ch === "'") {
        var e = s.indexOf(ch, i + 1);
        if (e < 0) throw xpErr(s);
        t.push(['str', s.slice(i + 1, e)]);
        i = e + 1;
        continue;
      }
      if (/[0-9]/.test(ch) || (ch === '.' && /[0-9]/.test(s.charAt(i + 1)))) {
        m = /[0-9]*(\.[0-9]*)?/y;
        m.lastIndex = i;
        var num = m.exec(s)[0];
        t.push(['num', +num]);
        i += num.length;
        continue;
      }
      if (ch === '.') {
        if (s.charAt(i + 1) === '.') { t.push(['..']); i += 2; } else { t.push(['.']); i++; }
        continue;
      }
      if ('()[],@'.indexOf(ch) >= 0) { t.push([ch]); i++; continue; }
      if (ch === ':' && s.charAt(i + 1) === ':') { t.push(['::']); i += 2; continue; }
      if (ch === '/') {
        if (s.charAt(i + 1) === '/') { t.push(['op', '//']); i += 2; } else { t.push(['op', '/']); i++; }
        continue;
      }
      if (ch === '|' || ch === '+' || ch === '-' || ch === '=') { t.push(['op', ch]); i++; continue; }
      if (ch === '!' || ch === '<' || ch === '>') {
        if (s.charAt(i + 1) === '=') { t.push(['op', ch + '=']); i += 2; continue; }
        if (ch === '!') throw xpErr(s);
        t.push(['op', ch]);
        i++;
        continue;
      }
      if (ch === '*') {
        t.push(prevOp() ? ['name', '*'] : ['op', '*']);
        i++;
        continue;
      }
      if (ch === '$') {
        NC.lastIndex = i + 1;
        m = NC.exec(s);
        if (!m) throw xpErr(s);
        t.push(['var', m[0]]);
        i = NC.lastIndex;
        continue;
      }
      NC.lastIndex = i;
      m = NC.exec(s);
      if (!m) throw xpErr(s);
      var name = m[0];
      i = NC.lastIndex;
      if (!prevOp()) {
        if (!XP_OPNAMES[name]) throw xpErr(s);
        t.push(['op', name]);
        continue;
      }
      // A prefix: "p:*" or "p:name"; never "p::" (an axis).
      if (s.charAt(i) === ':' && s.charAt(i + 1) !== ':') {
        if (s.charAt(i + 1) === '*') { t.push(['name', name + ':*']); i += 2; continue; }
        NC.lastIndex = i + 1;
        var m2 = NC.exec(s);
        if (!m2) throw xpErr(s);
        name += ':' + m2[0];
        i = NC.lastIndex;
      }
      var j = after(i);
      if (s.charAt(j) === '(') t.push([XP_NODETYPES[name] ? 'type' : 'fn', name]);
      else if (s.charAt(j) === ':' && s.charAt(j + 1) === ':') t.push(['axis', name]);
      else t.push(['name', name]);
    }
    return t;
  }

  var XP_AXES = {ancestor: 1, 'ancestor-or-self': 1, attribute: 1, child: 1, descendant: 1,
    'descendant-or-self': 1, following: 1, 'following-sibling': 1, namespace: 1, parent: 1, preceding: 1,
    'preceding-sibling': 1, self: 1};
  var XP_REVERSE = {ancestor: 1, 'ancestor-or-self': 1, preceding: 1, 'preceding-sibling': 1};

  function xpBool(v) {
    if (Array.isArray(v)) return v.length > 0;
    if (typeof v === 'number') return v !== 0 && v === v;
    if (typeof v === 'string') return v.length > 0;
    return !!v;
  }
  function xpNumStr(s) {
    return /^[\x20\t\r\n]*-?([0-9]+(\.[0-9]*)?|\.[0-9]+)[\x20\t\r\n]*$/.test(s) ? +s : NaN;
  }
  function xpFmt(x) {
    if (x !== x) return 'NaN';
    if (x === 0) return '0';
    if (!isFinite(x)) return x > 0 ? 'Infinity' : '-Infinity';
    var s = String(x);
    if (s.indexOf('e') < 0) return s;
    // No exponents: the digits written out.
    var neg = x < 0, m = /^(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(String(Math.abs(x)));
    var dg = m[1] + (m[2] || ''), ex = +m[3];
    if (ex > 0) s = dg + new Array(Math.max(0, ex - dg.length + 2)).join('0');
    else s = '0.' + new Array(-ex).join('0') + dg;
    return (neg ? '-' : '') + s;
  }
  function xpStr(v) {
    if (Array.isArray(v)) return v.length ? xpStrVal(v[0]) : '';
    if (typeof v === 'number') return xpFmt(v);
    if (typeof v === 'boolean') return v ? 'true' : 'false';
    return String(v);
  }
  function xpNum(v) {
    if (typeof v === 'number') return v;
    if (typeof v === 'boolean') return v ? 1 : 0;
    return xpNumStr(xpStr(v));
  }
  function xpCmp(op, a, b) {
    switch (op) {
      case '=': return a === b;
      case '!=': return a !== b;
      case '<': return a < b;
      case '<=': return a <= b;
      case '>': return a > b;
      default: return a >= b;
    }
  }
  function xpCompare(op, a, b) {
    var na = Array.isArray(a), nb = Array.isArray(b), eq = op === '=' || op === '!=', i, j;
    if (na && nb) {
      var sb = b.map(xpStrVal);
      for (i = 0; i < a.length; i++) {
        var sa = xpStrVal(a[i]);
        for (j = 0; j < sb.length; j++)
          if (eq ? xpCmp(op, sa, sb[j]) : xpCmp(op, xpNumStr(sa), xpNumStr(sb[j]))) return true;
      }
      return false;
    }
    if (na || nb) {
      var set = na ? a : b, o = na ? b : a;
      if (typeof o === 'boolean') return na ? xpCmp(op, xpBool(set), o) : xpCmp(op, o, xpBool(set));
      for (i = 0; i < set.length; i++) {
        var sv = xpStrVal(set[i]), x, y;
        if (typeof o === 'number' || !eq) { x = xpNumStr(sv); y = xpNum(o); } else { x = sv; y = String(o); }
        if (na ? xpCmp(op, x, y) : xpCmp(op, y, x)) return true;
      }
      return false;
    }
    if (eq) {
      if (typeof a === 'boolean' || typeof b === 'boolean') return xpCmp(op, xpBool(a), xpBool(b));
      if (typeof a === 'number' || typeof b === 'number') return xpCmp(op, xpNum(a), xpNum(b));
      return xpCmp(op, xpStr(a), xpStr(b));
    }
    return xpCmp(op, xpNum(a), xpNum(b));
  }

  function xpDocOf(n) {
    if (n.nodeType === 2) n = n.ownerElement;
    return n.nodeType === 9 ? n : n.ownerDocument;
  }
  function xpLocal(n) {
    if (n.nodeType === 2) return n.localName;
    var l = n.localName || '', c = l.indexOf(':');
    return c >= 0 ? l.slice(c + 1) : l;
  }
  // The tree builder keeps names in lower case for every element it makes; names made with a namespace keep theirs.
  function xpLower(n) { var e = n.nodeType === 2 ? n.ownerElement : n; return !e._ns; }
  function xpQName(n) {
    if (n.nodeType === 2) return n.name;
    if (n.nodeType === 1) return n._qn || n.localName;
    return '';
  }
  // The expanded name of a node as name tests and the name functions see it.
  function xpNsOf(n) {
    if (n.nodeType === 2) return n.namespaceURI;
    var ns = n.namespaceURI;
    return ns === undefined ? null : ns;
  }
  function xpLang(n, want) {
    for (var e = n.nodeType === 2 ? n.ownerElement : n; e; e = e._p) {
      if (e.nodeType !== 1) continue;
      if (OP.call(e._a, 'xml:lang')) {
        var l = e._a['xml:lang'].toLowerCase();
        want = want.toLowerCase();
        return l === want || (l.slice(0, want.length) === want && l.charAt(want.length) === '-');
      }
    }
    return false;
  }

  var XP_FNS = {
    last: [0, 0, function (c) { return c.size; }],
    position: [0, 0, function (c) { return c.pos; }],
    count: [1, 1, function (c, a) { return xpSet(a[0](c)).length; }],
    id: [1, 1, function (c, a) {
      var v = a[0](c), ids = [], r = [];
      if (Array.isArray(v)) v.forEach(function (n) { ids = ids.concat(xpStrVal(n).split(/[\x20\t\r\n]+/)); });
      else ids = xpStr(v).split(/[\x20\t\r\n]+/);
      var d = xpDocOf(c.node), root = d || treeRoot(c.node);
      ids.forEach(function (id) {
        if (!id) return;
        var e = null;
        eachEl(root, function (x) { if (!e && x._a.id === id) e = x; });
        if (e) r.push(e);
      });
      return c.order(r);
    }],
    'local-name': [0, 1, function (c, a) {
      var s = a.length ? c.order(xpSet(a[0](c))) : [c.node];
      return s.length ? xpLocal(s[0]) : '';
    }],
    'namespace-uri': [0, 1, function (c, a) {
      var s = a.length ? c.order(xpSet(a[0](c))) : [c.node];
      if (!s.length || (s[0].nodeType !== 1 && s[0].nodeType !== 2)) return '';
      return xpNsOf(s[0]) || '';
    }],
    name: [0, 1, function (c, a) {
      var s = a.length ? c.order(xpSet(a[0](c))) : [c.node];
      return s.length ? xpQName(s[0]) : '';
    }],
    string: [0, 1, function (c, a) { return a.length ? xpStr(a[0](c)) : xpStrVal(c.node); }],
    concat: [2, Infinity, function (c, a) { return a.map(function (f) { return xpStr(f(c)); }).join(''); }],
    'starts-with': [2, 2, function (c, a) {
      var s = xpStr(a[0](c)), p = xpStr(a[1](c)); return s.slice(0, p.length) === p;
    }],
    contains: [2, 2, function (c, a) { return xpStr(a[0](c)).indexOf(xpStr(a[1](c))) >= 0; }],
    'substring-before': [2, 2, function (c, a) {
      var s = xpStr(a[0](c)), i = s.indexOf(xpStr(a[1](c))); return i < 0 ? '' : s.slice(0, i);
    }],
    'substring-after': [2, 2, function (c, a) {
      var s = xpStr(a[0](c)), p = xpStr(a[1](c)), i = s.indexOf(p); return i < 0 ? '' : s.slice(i + p.length);
    }],
    substring: [2, 3, function (c, a) {
      var s = xpStr(a[0](c)), from = Math.round(xpNum(a[1](c))), r = '';
      var to = a.length > 2 ? from + Math.round(xpNum(a[2](c))) : Infinity;
      for (var p = 1; p <= s.length; p++) if (p >= from && p < to) r += s.charAt(p - 1);
      return r;
    }],
    'string-length': [0, 1, function (c, a) { return (a.length ? xpStr(a[0](c)) : xpStrVal(c.node)).length; }],
    'normalize-space': [0, 1, function (c, a) {
      return (a.length ? xpStr(a[0](c)) : xpStrVal(c.node)).replace(/[\x20\t\r\n]+/g, ' ')
        .replace(/^ | $/g, '');
    }],
    translate: [3, 3, function (c, a) {
      var s = xpStr(a[0](c)), from = xpStr(a[1](c)), to = xpStr(a[2](c)), r = '';
      for (var i = 0; i < s.length; i++) {
        var k = from.indexOf(s.charAt(i));
        r += k < 0 ? s.charAt(i) : k < to.length ? to.charAt(k) : '';
      }
      return r;
    }],
    boolean: [1, 1, function (c, a) { return xpBool(a[0](c)); }],
    not: [1, 1, function (c, a) { return !xpBool(a[0](c)); }],
    'true': [0, 0, function () { return true; }],
    'false': [0, 0, function () { return false; }],
    lang: [1, 1, function (c, a) { return xpLang(c.node, xpStr(a[0](c))); }],
    number: [0, 1, function (c, a) { return a.length ? xpNum(a[0](c)) : xpNumStr(xpStrVal(c.node)); }],
    sum: [1, 1, function (c, a) {
      var s = xpSet(a[0](c)), t = 0;
      for (var i = 0; i < s.length; i++) t += xpNumStr(xpStrVal(s[i]));
      return t;
    }],
    floor: [1, 1, function (c, a) { return Math.floor(xpNum(a[0](c))); }],
    ceiling: [1, 1, function (c, a) { return Math.ceil(xpNum(a[0](c))); }],
    round: [1, 1, function (c, a) { return Math.round(xpNum(a[0](c))); }]
  };
  function xpSet(v) {
    if (!Array.isArray(v)) throw new TypeError('The result is not a node set, and therefore cannot be converted.');
    return v;
  }

  // The compiler: a recursive descent over the tokens giving closures of a context {node, pos, size, order, ns}.
  function xpCompile(src, resolve) {
    var tk = xpLex(src), p = 0;
    function peek(k, v) { var t = tk[p]; return !!t && t[0] === k && (v === undefined || t[1] === v); }
    function take(k, v) { if (!peek(k, v)) throw xpErr(src); return tk[p++]; }
    function binary(next, ops, make) {
      return function () {
        var l = next();
        while (tk[p] && tk[p][0] === 'op' && ops.indexOf(tk[p][1]) >= 0) {
          var op = tk[p++][1];
          l = make(op, l, next());
        }
        return l;
      };
    }
    function nsFor(prefix) {
      if (prefix === 'xml') return XP_NS_XML;
      var ns = resolve ? resolve(prefix) : null;
      if (ns === null || ns === undefined || ns === '')
        throw DOMException("The string '" + src + "' contains unresolvable namespaces.", 'NamespaceError');
      return String(ns);
    }
    function nodeTest(axis) {
      var prin = axis === 'attribute' ? 2 : 1;
      if (peek('type')) {
        var ty = tk[p++][1], lit = null;
        take('(');
        if (ty === 'processing-instruction' && peek('str')) lit = tk[p++][1];
        take(')');
        if (ty === 'node') return function () { return true; };
        if (ty === 'text') return function (n) { return n.nodeType === 3 || n.nodeType === 4; };
        if (ty === 'comment') return function (n) { return n.nodeType === 8; };
        return function (n) { return n.nodeType === 7 && (lit === null || n.target === lit); };
      }
      var nm = take('name')[1];
      if (nm === '*') return function (n) { return n.nodeType === prin; };
      var c = nm.indexOf(':');
      if (c > 0) {
        var ns = nsFor(nm.slice(0, c)), loc = nm.slice(c + 1), lloc = loc.toLowerCase();
        return function (n) {
          return n.nodeType === prin && xpNsOf(n) === ns && (loc === '*' || xpLocal(n) === (xpLower(n) ? lloc : loc));
        };
      }
      var low = nm.toLowerCase();
      // Without a prefix: no namespace, or an HTML element matched in lower case.
      return function (n) {
        if (n.nodeType !== prin) return false;
        var ns = xpNsOf(n), l = xpLocal(n);
        if (prin === 1 && ns === NS_HTML) return l === low;
        return !ns && (xpLower(n) ? l.toLowerCase() === low : l === nm);
      };
    }
    function axisNodes(axis, n) {
      var r = [], x, i, c;
      switch (axis) {
        case 'child': return xpKids(n);
        case 'self': return [n];
        case 'parent': x = xpParent(n); return x ? [x] : [];
        case 'attribute': return xpAttrList(n);
        case 'namespace': return [];
        case 'descendant': xpDesc(n, r); return r;
        case 'descendant-or-self': r.push(n); xpDesc(n, r); return r;
        case 'ancestor': case 'ancestor-or-self':
          if (axis === 'ancestor-or-self') r.push(n);
          for (x = xpParent(n); x; x = xpParent(x)) r.push(x);
          return r;
        case 'following-sibling': case 'preceding-sibling':
          if (n.nodeType === 2 || !n._p) return r;
          c = xpKids(n._p);
          i = c.indexOf(n);
          return axis === 'following-sibling' ? c.slice(i + 1) : c.slice(0, i).reverse();
        case 'following':
          // After the node in document order, its own descendants left out (an attribute's element's are not).
          for (x = n; x; x = xpParent(x)) {
            if (x.nodeType === 2) { xpDesc(x.ownerElement, r); continue; }
            if (!x._p) break;
            c = xpKids(x._p);
            for (i = c.indexOf(x) + 1; i < c.length; i++) { r.push(c[i]); xpDesc(c[i], r); }
          }
          return r;
        default:
          // preceding: before the node in document order, ancestors left out; nearest first.
          for (x = n.nodeType === 2 ? n.ownerElement : n; x && x._p; x = x._p) {
            c = xpKids(x._p);
            for (i = c.indexOf(x) - 1; i >= 0; i--) {
              var sub = [c[i]];
              xpDesc(c[i], sub);
              for (var j = sub.length - 1; j >= 0; j--) r.push(sub[j]);
            }
          }
          return r;
      }
    }
    function predicates() {
      var l = [];
      while (peek('[')) { p++; l.push(expr()); take(']'); }
      return l;
    }
    // Keeps the nodes (in the axis's order) that pass each predicate in turn.
    function filter(nodes, preds, c) {
      for (var k = 0; k < preds.length; k++) {
        var out = [], size = nodes.length;
        for (var i = 0; i < size; i++) {
          var v = preds[k]({node: nodes[i], pos: i + 1, size: size, order: c.order});
          if (typeof v === 'number' ? v === i + 1 : xpBool(v)) out.push(nodes[i]);
        }
        nodes = out;
      }
      return nodes;
    }
    function step() {
      var axis = 'child', test, preds;
      if (peek('.')) { p++; return {axis: 'self', test: function () { return true; }, preds: []}; }
      if (peek('..')) { p++; return {axis: 'parent', test: function () { return true; }, preds: []}; }
      if (peek('@')) { p++; axis = 'attribute'; } else if (peek('axis')) {
        axis = tk[p++][1];
        if (!XP_AXES[axis]) throw xpErr(src);
        take('::');
      }
      test = nodeTest(axis);
      preds = predicates();
      return {axis: axis, test: test, preds: preds};
    }
    function applySteps(steps, start, c) {
      var cur = start;
      for (var s = 0; s < steps.length; s++) {
        var st = steps[s], out = [];
        for (var i = 0; i < cur.length; i++) {
          var nodes = axisNodes(st.axis, cur[i]).filter(st.test);
          if (st.preds.length) nodes = filter(nodes, st.preds, c);
          for (var j = 0; j < nodes.length; j++) out.push(nodes[j]);
        }
        // One context node and a forward axis give document order already.
        cur = cur.length === 1 && !XP_REVERSE[st.axis] ? out : c.order(out);
      }
      return cur;
    }
    var DOS = {axis: 'descendant-or-self', test: function () { return true; }, preds: []};
    // "//name" without predicates is the descendant axis: one walk in place of a child list per node.
    function push(steps, st) {
      if (steps.length && steps[steps.length - 1] === DOS && st.axis === 'child' && !st.preds.length)
        steps[steps.length - 1] = {axis: 'descendant', test: st.test, preds: []};
      else steps.push(st);
    }
    function relPath(steps) {
      push(steps, step());
      while (peek('op', '/') || peek('op', '//')) {
        if (tk[p++][1] === '//') steps.push(DOS);
        push(steps, step());
      }
      return steps;
    }
    function startsStep() {
      var t = tk[p];
      return !!t && (t[0] === '.' || t[0] === '..' || t[0] === '@' || t[0] === 'axis' || t[0] === 'name' ||
        t[0] === 'type');
    }
    function rootOfCtx(n) {
      var r = treeRoot(n.nodeType === 2 ? n.ownerElement : n);
      return r;
    }
    function pathExpr() {
      var steps;
      if (peek('op', '/') || peek('op', '//')) {
        var dbl = tk[p++][1] === '//';
        steps = dbl ? relPath([DOS]) : startsStep() ? relPath([]) : [];
        return function (c) { return applySteps(steps, [rootOfCtx(c.node)], c); };
      }
      if (startsStep()) {
        steps = relPath([]);
        return function (c) { return applySteps(steps, [c.node], c); };
      }
      var prim = primary(), preds = predicates();
      var fe = !preds.length ? prim : function (c) { return filter(c.order(xpSet(prim(c))), preds, c); };
      if (!peek('op', '/') && !peek('op', '//')) return fe;
      steps = [];
      if (tk[p++][1] === '//') steps.push(DOS);
      steps = relPath(steps);
      return function (c) { return applySteps(steps, c.order(xpSet(fe(c))), c); };
    }
    function primary() {
      var t = tk[p];
      if (!t) throw xpErr(src);
      if (t[0] === 'num' || t[0] === 'str') { p++; var v = t[1]; return function () { return v; }; }
      if (t[0] === '(') { p++; var e = expr(); take(')'); return e; }
      if (t[0] === 'var') {
        p++;
        return function () {
          throw DOMException("The string '" + src + "' contains unresolvable variables.", 'NamespaceError');
        };
      }
      if (t[0] === 'fn') {
        p++;
        var f = XP_FNS[t[1]], args = [];
        if (!f) throw xpErr(src);
        take('(');
        if (!peek(')')) {
          args.push(expr());
          while (peek(',')) { p++; args.push(expr()); }
        }
        take(')');
        if (args.length < f[0] || args.length > f[1]) throw xpErr(src);
        var fn = f[2];
        return function (c) { return fn(c, args); };
      }
      throw xpErr(src);
    }
    function both(a, b) { return function (c) { return c.order(xpSet(a(c)).concat(xpSet(b(c)))); }; }
    function union() {
      var l = pathExpr();
      while (peek('op', '|')) { p++; l = both(l, pathExpr()); }
      return l;
    }
    function unary() {
      if (peek('op', '-')) { p++; var u = unary(); return function (c) { return -xpNum(u(c)); }; }
      return union();
    }
    var mult = binary(unary, ['*', 'div', 'mod'], function (op, a, b) {
      return function (c) {
        var x = xpNum(a(c)), y = xpNum(b(c));
        return op === '*' ? x * y : op === 'div' ? x / y : x % y;
      };
    });
    var add = binary(mult, ['+', '-'], function (op, a, b) {
      return function (c) { var x = xpNum(a(c)), y = xpNum(b(c)); return op === '+' ? x + y : x - y; };
    });
    function cmp(op, a, b) { return function (c) { return xpCompare(op, a(c), b(c)); }; }
    var rel = binary(add, ['<', '<=', '>', '>='], cmp);
    var eq = binary(rel, ['=', '!='], cmp);
    var and = binary(eq, ['and'], function (op, a, b) {
      return function (c) { return xpBool(a(c)) && xpBool(b(c)); };
    });
    var expr = binary(and, ['or'], function (op, a, b) {
      return function (c) { return xpBool(a(c)) || xpBool(b(c)); };
    });
    var top = expr();
    if (p !== tk.length) throw xpErr(src);
    return top;
  }

  function xpResolver(r) {
    if (r === null || r === undefined) return null;
    if (typeof r === 'function') return function (pfx) { return r(pfx); };
    if (typeof r.lookupNamespaceURI === 'function')
      return function (pfx) { return r.lookupNamespaceURI(pfx); };
    return null;
  }
  function xpNode(n) {
    if (n instanceof Node || (n && n.nodeType === 2 && n.ownerElement instanceof Node)) return n;
    throw new TypeError('The context of an XPath expression must be a node.');
  }

  function XPathResult() { illegal(); }
  var XPR = {ANY_TYPE: 0, NUMBER_TYPE: 1, STRING_TYPE: 2, BOOLEAN_TYPE: 3, UNORDERED_NODE_ITERATOR_TYPE: 4,
    ORDERED_NODE_ITERATOR_TYPE: 5, UNORDERED_NODE_SNAPSHOT_TYPE: 6, ORDERED_NODE_SNAPSHOT_TYPE: 7,
    ANY_UNORDERED_NODE_TYPE: 8, FIRST_ORDERED_NODE_TYPE: 9};
  for (var xk in XPR) {
    Object.defineProperty(XPathResult, xk, {value: XPR[xk], enumerable: true});
    Object.defineProperty(XPathResult.prototype, xk, {value: XPR[xk], enumerable: true});
  }
  function xpResult(v, type) {
    var r = Object.create(XPathResult.prototype);
    type = +type || 0;
    if (type < 0 || type > 9 || type !== Math.floor(type)) throw fail('NotSupportedError');
    if (type === 0) type = typeof v === 'number' ? 1 : typeof v === 'string' ? 2 : typeof v === 'boolean' ? 3 : 4;
    if (type === 1) v = xpNum(v);
    else if (type === 2) v = xpStr(v);
    else if (type === 3) v = xpBool(v);
    else if (!Array.isArray(v))
      throw new TypeError('The result is not a node set, and therefore cannot be converted to the desired type.');
    r._t = type;
    r._v = v;
    r._i = 0;
    r._m = __cmut;
    return r;
  }
  function xpWant(r, ok, what) {
    if (ok.indexOf(r._t) < 0) throw new TypeError('The result type is not ' + what + '.');
  }
  def(XPathResult.prototype, 'resultType', function () { return this._t; });
  def(XPathResult.prototype, 'numberValue', function () { xpWant(this, [1], 'a number'); return this._v; });
  def(XPathResult.prototype, 'stringValue', function () { xpWant(this, [2], 'a string'); return this._v; });
  def(XPathResult.prototype, 'booleanValue', function () { xpWant(this, [3], 'a boolean'); return this._v; });
  def(XPathResult.prototype, 'singleNodeValue', function () {
    xpWant(this, [8, 9], 'a single node');
    return this._v[0] || null;
  });
  def(XPathResult.prototype, 'snapshotLength', function () {
    xpWant(this, [6, 7], 'a snapshot');
    return this._v.length;
  });
  def(XPathResult.prototype, 'invalidIteratorState', function () {
    return (this._t === 4 || this._t === 5) && this._m !== __cmut;
  });
  methods(XPathResult.prototype, {
    iterateNext: function () {
      xpWant(this, [4, 5], 'an iterator');
      if (this._m !== __cmut)
        throw DOMException('The document has mutated since the result was returned.', 'InvalidStateError');
      return this._v[this._i++] || null;
    },
    snapshotItem: function (i) {
      xpWant(this, [6, 7], 'a snapshot');
      return this._v[i] || null;
    }
  });

  function XPathExpression() { illegal(); }
  methods(XPathExpression.prototype, {
    evaluate: function (node, type, result) {
      var f = this._f;
      node = xpNode(node);
      var v = f({node: node, pos: 1, size: 1, order: xpOrder()});
      return xpResult(v, type === undefined ? 0 : type);
    }
  });
  function xpExpression(src, resolver) {
    src = String(src);
    var e = Object.create(XPathExpression.prototype);
    e._f = xpCompile(src, xpResolver(resolver));
    return e;
  }
  var xpMembers = {
    createExpression: function (src, resolver) { return xpExpression(src, resolver); },
    createNSResolver: function (node) { return node; },
    evaluate: function (src, node, resolver, type, result) {
      return xpExpression(src, resolver).evaluate(node, type, result);
    }
  };
  function XPathEvaluator() {
    if (!new.target) throw new TypeError("Failed to construct 'XPathEvaluator': Please use the 'new' operator.");
  }
  methods(XPathEvaluator.prototype, xpMembers);
  methods(Document.prototype, xpMembers);

  // Namespace lookups, which resolvers made from nodes answer.
  function xpLookup(n, prefix) {
    if (n.nodeType === 9) n = docEl(n, null);
    else if (n.nodeType === 2) n = n.ownerElement;
    else if (n.nodeType !== 1) n = n._p && n._p.nodeType === 1 ? n._p : null;
    for (var e = n; e && e.nodeType === 1; e = e._p) {
      var ns = e.namespaceURI, pf = e.prefix;
      if (ns && (pf || null) === prefix) return ns;
      var k = prefix === null ? 'xmlns' : 'xmlns:' + prefix;
      if (OP.call(e._a, k)) return e._a[k] || null;
    }
    return null;
  }
  methods(Node.prototype, {
    lookupNamespaceURI: function (prefix) {
      return xpLookup(this, prefix === undefined || prefix === null || prefix === '' ? null : String(prefix));
    },
    isDefaultNamespace: function (ns) {
      return xpLookup(this, null) === (ns === undefined || ns === null || ns === '' ? null : String(ns));
    }
  });
  G.XPathResult = XPathResult;
  G.XPathExpression = XPathExpression;
  G.XPathEvaluator = XPathEvaluator;

  // ---- layout boxes and observers
  // Measured elements get box numbers the output carries as data-kvbx; after the browser's next layout their
  // boxes are fetched. Until then estimates stand in.
  var BXMAX = 2000, BXKEEP = 64;
  var __BXE = [], __BX = [], __bxN = 0, bxFree = [], bxRecl = 0, bxLive = 0;
  var HIDBOX = {x: 0, y: 0, w: 0, h: 0, sh: 0, hid: 1};
  function bxOwn(e) { return e._bx !== undefined && __BXE[e._bx - 1] === e; }
  function bxDrop(n) {
    var e = __BXE[n - 1];
    if (e) delete e._bx;
    __BXE[n - 1] = null;
    delete __BX[n];
    bxFree.push(n);
    bxLive--;
  }
  function attached(e) { return rootOf(e).nodeType === 9; }
  function bxReclaim() {
    for (var i = 0; i < __BXE.length; i++) if (__BXE[i] && !attached(__BXE[i])) bxDrop(i + 1);
    if (bxFree.length >= BXKEEP) return;
    var c = [];
    for (i = 0; i < __BXE.length; i++) {
      var e = __BXE[i];
      if (e && !e._ioT && e._bxT !== __bxN) c.push(e);
    }
    c.sort(function (a, b) { return a._bxT - b._bxT; });
    for (i = 0; i < c.length && bxFree.length < BXKEEP; i++) bxDrop(c[i]._bx);
  }
  function bxId(e) {
    if (bxOwn(e)) { e._bxT = __bxN; return e._bx; }
    var n = 0;
    if (__BXE.length < BXMAX) {
      __BXE.push(e);
      n = __BXE.length;
    } else {
      if (!bxRecl) { bxRecl = 1; bxReclaim(); }
      if (bxFree.length) { n = bxFree.shift(); __BXE[n - 1] = e; }
    }
    if (!n) return 0;
    bxLive++;
    e._bx = n;
    e._bxT = __bxN;
    delete __BX[n];
    mutN();
    return n;
  }
  function sameBox(a, b) { return a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h && a.sh === b.sh; }
  function bxPull() {
    if (!bxLive || typeof __net !== 'function') return 0;
    var r = null;
    // A frame of another site is measured by the page, which hands its boxes over.
    if (__FRAME !== undefined) r = __frameBx === null ? null : [200, '', __frameBx];
    else { try { r = __net('KV-BOXES', '', '', ''); } catch (x) { r = null; } }
    bxRecl = 0;
    if (!r || r[0] !== 200) return 0;
    var first = __bxN === 0;
    __bxN++;
    var body = String(r[2] || ''), got = Object.create(null), changed = 0, resized = 0;
    if (body) {
      var lines = body.split('\n');
      for (var i = 0; i < lines.length; i++) {
        var f = lines[i].trim().split(/\s+/);
        if (f.length < 5) continue;
        var n = +f[0], v = f.slice(1, 6).map(Number);
        if (!(n >= 1 && n <= BXMAX) || !__BXE[n - 1] || v.some(function (z) { return !isFinite(z); })) continue;
        var b = v[0] === -99999 ? HIDBOX : {x: v[0], y: v[1], w: v[2], h: v[3], sh: f.length > 5 ? v[4] : v[3]};
        var o = got[n];
        if (!o) { got[n] = b; continue; }
        if (o.hid) { got[n] = b; continue; }
        if (b.hid) continue;
        // One element broken over lines or parts: the rectangle around them all.
        var x0 = Math.min(o.x, b.x), y0 = Math.min(o.y, b.y);
        got[n] = {x: x0, y: y0, w: Math.max(o.x + o.w, b.x + b.w) - x0, h: Math.max(o.y + o.h, b.y + b.h) - y0,
          sh: Math.max(o.sh, b.sh)};
      }
      for (var k in got) {
        var nb = got[k], ob = __BX[k];
        if (ob && sameBox(ob, nb) && !ob.hid === !nb.hid) continue;
        changed = 1;
        if (ob ? ob.w !== nb.w : first) resized = 1;
        __BX[k] = nb;
      }
    }
    if (resized) { try { __fireOn(G, 'resize', false); } catch (x) { __err(x); } }
    obsAll();
    return changed;
  }
  __hk.bxPull = bxPull;
  __hk.bxNum = bxId;
  __hk.bxOf = function (t) { return bxOwn(t) ? __BX[t._bx] || null : null; };
  __hk.boxes = function () { return __BXE.filter(function (e) { return e; }); };
  __hk.scrollY = function () { return G.scrollY || 0; };

  var POS = /^(absolute|fixed)$/i;
  function inl(e, n) { return e._a.style ? stGet(e, n).replace(/\s*!\s*important\s*$/i, '').trim() : ''; }
  function pxOf(v) { var m = /^(-?\d*\.?\d+)px$/i.exec(v); return m ? +m[1] : NaN; }
  function numOf(v) { var m = /^\s*(\d*\.?\d+)(px)?\s*$/i.exec(v === undefined ? '' : v); return m ? +m[1] : NaN; }
  var UNSHOWN = set(['script', 'style', 'template', 'head']);
  function shownEl(e) {
    if (!attached(e)) return false;
    for (var n = e; n; n = n._p || n._host) {
      if (n.nodeType !== 1) continue;
      if (n._a.hidden !== undefined || UNSHOWN[n.localName] || /^none$/i.test(inl(n, 'display'))) return false;
    }
    return true;
  }
  // Left and top from the element's own inline style when it places itself absolutely or fixed in pixels.
  function placed(e) {
    if (!POS.test(inl(e, 'position'))) return null;
    var l = pxOf(inl(e, 'left')), t = pxOf(inl(e, 'top'));
    return isNaN(l) || isNaN(t) ? null : [l, t];
  }
  function posAncestor(e) {
    for (var n = e._p; n && n.nodeType === 1 && n !== __doc.body && n !== __doc.documentElement; n = n._p)
      if (/^(absolute|fixed|relative)$/i.test(inl(n, 'position'))) return true;
    return false;
  }
  var SHRINKTAG = set(['span', 'a', 'b', 'i', 'em', 'strong', 'small', 'big', 'label', 'button', 'abbr', 'code',
    'font', 'u', 's', 'sub', 'sup', 'li', 'cite', 'kbd', 'mark', 'q', 'tt', 'var', 'nobr', 'dt']);
  var BLOCKY = set(['div', 'p', 'ul', 'ol', 'table', 'section', 'article', 'header', 'footer', 'nav', 'main', 'aside',
    'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre', 'blockquote', 'dl', 'figure', 'fieldset', 'hr', 'iframe',
    'video', 'canvas', 'textarea', 'br']);
  function styled(e, n) { var v = inl(e, n); return v || (__cssCascade ? String(__cssCascade(e, n) || '') : ''); }
  function fontPx(e) {
    var f = 1;
    for (var n = e; n && n.nodeType === 1; n = n._p) {
      var v = styled(n, 'font-size').toLowerCase(), m = /^(\d*\.?\d+)(px|pt|em|rem|%)$/.exec(v);
      if (m) {
        var s = +m[1];
        if (m[2] === 'px') return s * f;
        if (m[2] === 'pt') return s * 4 / 3 * f;
        if (m[2] === 'rem') return 16 * f * s;
        f *= m[2] === '%' ? s / 100 : s;
      } else if (n.localName === 'small') f *= 0.83;
    }
    return 16 * f;
  }
  function bold(e) {
    for (var n = e; n && n.nodeType === 1; n = n._p) {
      var w = styled(n, 'font-weight').toLowerCase();
      if (w) return w === 'bold' || w === 'bolder' || (+w >= 600 && +w <= 900);
      if (n.localName === 'b' || n.localName === 'strong') return true;
    }
    return false;
  }
  // Width of an element sized to its content, before the browser laid it out; NaN when it cannot be told.
  function shrink(e) {
    var d = styled(e, 'display').toLowerCase(), name = e.localName;
    if (!(d === '' || /^inline/.test(d) || (d === 'block' && name === 'li'))) return NaN;
    if (!(SHRINKTAG[name] || /^inline/.test(d) || /^(left|right)$/i.test(styled(e, 'float')) ||
      POS.test(styled(e, 'position')))) return NaN;
    var imgs = 0, bad = false;
    eachEl(e, function (x) {
      if (x === e || bad) return;
      if (BLOCKY[x.localName]) bad = true;
      else if (x.localName === 'img') {
        var w = numOf(x._a.width);
        if (isNaN(w)) bad = true; else imgs += w + 4;
      }
    });
    if (bad) return NaN;
    var t = textOf(e).replace(/\s+/g, ' ').trim();
    if (t.length > 80 || (!t.length && !imgs)) return NaN;
    var w = Math.ceil(t.length * fontPx(e) * (bold(e) ? 0.56 : 0.5)) + imgs + 8;
    var p = e._p, pb = p && p.nodeType === 1 && bxOwn(p) ? __BX[p._bx] : null;
    return Math.min(w, pb && pb.w > 0 ? pb.w : __VW - 20);
  }
  function estimate(e) {
    var w = pxOf(inl(e, 'width')), h = pxOf(inl(e, 'height'));
    if (isNaN(w)) w = numOf(e._a.width);
    if (isNaN(h)) h = numOf(e._a.height);
    var given = !isNaN(w), hgiven = !isNaN(h);
    if (!given) w = __VW - 20;
    if (!hgiven) h = 18;
    var at = placed(e);
    if (at) {
      if (!given) {
        var img = null;
        eachEl(e, function (x) { if (!img && x !== e && x.localName === 'img' && !isNaN(numOf(x._a.width))) img = x; });
        if (img) {
          w = numOf(img._a.width) + 20;
          if (!hgiven) h = (numOf(img._a.height) || 0) + 40;
        }
      }
      return {x: at[0], y: at[1], w: w, h: h, sh: h, est: 1};
    }
    if (!given) {
      var s = shrink(e);
      if (!isNaN(s)) w = s;
    }
    return {x: 0, y: 100, w: w, h: h, sh: h, est: 1};
  }
  function boxFor(e) {
    if (e === __doc.documentElement) {
      var rh = Math.max(__VH, 100);
      return {x: 0, y: 0, w: __VW - 20, h: rh, sh: rh};
    }
    var n = bxId(e);
    if (!shownEl(e)) return {x: 0, y: 0, w: 0, h: 0, sh: 0, hid: 1};
    var b = n ? __BX[n] : undefined;
    if (b && b.hid) return placed(e) ? estimate(e) : b;
    if (!b) return estimate(e);
    var at = placed(e);
    if (at && !posAncestor(e)) return {x: at[0], y: at[1], w: b.w, h: b.h, sh: b.sh};
    return b;
  }
  __hk.box = function (e) { return e && e.nodeType === 1 ? boxFor(e) : null; };

  function DOMRectReadOnly(x, y, w, h) {
    this._x = +x || 0; this._y = +y || 0; this._w = +w || 0; this._h = +h || 0;
  }
  function DOMRect(x, y, w, h) { DOMRectReadOnly.call(this, x, y, w, h); }
  DOMRect.prototype = Object.create(DOMRectReadOnly.prototype);
  [DOMRectReadOnly, DOMRect].forEach(function (C) {
    Object.defineProperty(C.prototype, 'constructor', {value: C, writable: true, configurable: true});
    C.fromRect = function (o) { o = o || {}; return new C(o.x, o.y, o.width, o.height); };
  });
  [['x', '_x'], ['y', '_y'], ['width', '_w'], ['height', '_h']].forEach(function (p) {
    def(DOMRectReadOnly.prototype, p[0], function () { return this[p[1]]; });
    def(DOMRect.prototype, p[0], function () { return this[p[1]]; }, function (v) { this[p[1]] = +v || 0; });
  });
  def(DOMRectReadOnly.prototype, 'top', function () { return Math.min(this._y, this._y + this._h); });
  def(DOMRectReadOnly.prototype, 'bottom', function () { return Math.max(this._y, this._y + this._h); });
  def(DOMRectReadOnly.prototype, 'left', function () { return Math.min(this._x, this._x + this._w); });
  def(DOMRectReadOnly.prototype, 'right', function () { return Math.max(this._x, this._x + this._w); });
  methods(DOMRectReadOnly.prototype, {toJSON: function () {
    return {x: this.x, y: this.y, width: this.width, height: this.height, top: this.top, right: this.right,
      bottom: this.bottom, left: this.left};
  }});
  function DOMPointReadOnly(x, y, z, w) {
    this.x = +x || 0; this.y = +y || 0; this.z = +z || 0; this.w = w === undefined ? 1 : +w || 0;
  }
  function DOMPoint(x, y, z, w) { DOMPointReadOnly.call(this, x, y, z, w); }
  DOMPoint.prototype = Object.create(DOMPointReadOnly.prototype);
  [DOMPointReadOnly, DOMPoint].forEach(function (C) {
    Object.defineProperty(C.prototype, 'constructor', {value: C, writable: true, configurable: true});
    C.fromPoint = function (o) { o = o || {}; return new C(o.x, o.y, o.z, o.w); };
  });
  methods(DOMPointReadOnly.prototype, {toJSON: function () { return {x: this.x, y: this.y, z: this.z, w: this.w}; }});

  function bget(e, k) { return boxFor(e)[k] || 0; }
  def(HTMLElement.prototype, 'offsetWidth', function () { return bget(this, 'w'); });
  def(HTMLElement.prototype, 'offsetHeight', function () { return bget(this, 'h'); });
  def(HTMLElement.prototype, 'offsetLeft', function () { return bget(this, 'x'); });
  def(HTMLElement.prototype, 'offsetTop', function () { return bget(this, 'y'); });
  def(HTMLElement.prototype, 'offsetParent', function () {
    return shownEl(this) && this._p && this._p.nodeType === 1 ? this._p : null;
  });
  def(Element.prototype, 'clientWidth', function () { return bget(this, 'w'); });
  def(Element.prototype, 'scrollWidth', function () { return bget(this, 'w'); });
  def(Element.prototype, 'clientHeight', function () { return bget(this, 'h'); });
  def(Element.prototype, 'scrollHeight', function () { var b = boxFor(this); return b.sh || b.h || 0; });
  def(Element.prototype, 'scrollLeft', function () { return 0; }, function () {});
  def(Element.prototype, 'scrollTop', function () {
    if ((this === __doc.documentElement || this === __doc.body) && G.scrollY) return G.scrollY;
    if (this._stb) { var b = boxFor(this); return Math.max(0, (b.sh || b.h) - b.h); }
    return this._stp || 0;
  }, function (v) {
    var b = boxFor(this), max = Math.max(0, (b.sh || b.h) - b.h), want = +v || 0;
    var val = Math.min(Math.max(want, 0), max), pin = want >= max - 2;
    if (pin) val = Math.max(val, 1);
    if (val === this._stp && !this._stb === !pin) return;
    this._stp = val;
    this._stb = pin;
    this._st = pin ? -1 : Math.round(val);
    mutN();
  });
  function rectOf(e) { var b = boxFor(e); return new DOMRect(b.x, b.y - (G.scrollY || 0), b.w, b.h); }
  methods(Element.prototype, {
    getBoundingClientRect: function () { return rectOf(this); },
    getClientRects: function () { var r = rectOf(this); return r.width || r.height ? [r] : []; }
  });

  // Scroll offset of the page, from the browser.
  function kvScroll(y) {
    y = +y;
    if (!isFinite(y) || y === (G.scrollY || 0)) return;
    G.scrollY = G.pageYOffset = y;
    if (__doc.documentElement) __doc.documentElement._stp = y;
    if (__doc.body) __doc.body._stp = y;
    if (typeof G.clear_viewport_info === 'function') { try { G.clear_viewport_info(); } catch (x) { __err(x); } }
    try { __fireOn(G, 'scroll', false); } catch (x) { __err(x); }
    ioAll();
  }
  __hk.scroll = kvScroll;

  var obsN = 0, ioList = [], roList = [];
  function watch(o, list, t) {
    if (!t || t.nodeType !== 1)
      throw new TypeError("Failed to execute 'observe': parameter 1 is not of type 'Element'.");
    if (o._t.indexOf(t) >= 0) return false;
    o._t.push(t);
    t._ioT = (t._ioT || 0) + 1;
    t._ioN = __bxN;
    if (list.indexOf(o) < 0) list.push(o);
    bxId(t);
    return true;
  }
  function unwatch(o, list, t) {
    var i = o._t.indexOf(t);
    if (i < 0) return;
    o._t.splice(i, 1);
    t._ioT--;
    if (t._ioS) delete t._ioS[o._id];
    if (t._roL) delete t._roL[o._id];
    if (!o._t.length) { var k = list.indexOf(o); if (k >= 0) list.splice(k, 1); }
  }
  function cbOf(name, cb) {
    if (typeof cb !== 'function')
      throw new TypeError("Failed to construct '" + name + "': parameter 1 is not of type 'Function'.");
    return cb;
  }
  // The box that stands for a target in the observer checks; null while the target waits for the layout.
  function obsBox(t) {
    var n = bxId(t), b = n ? __BX[n] : undefined;
    if (b) return b;
    if (!__bxN) return 'all';
    if (!n || __bxN - t._ioN < 2) return null;
    var a = t._p;
    for (var i = 0; i < 9 && a && a.nodeType === 1; i++, a = a._p) if (bxOwn(a) && __BX[a._bx]) return __BX[a._bx];
    return HIDBOX;
  }
  function margins(s) {
    var v = String(s).trim().split(/\s+/).map(function (p) {
      var m = /^(-?\d*\.?\d+)(px|%)?$/.exec(p);
      return !m ? 0 : m[2] === '%' ? +m[1] * __VH / 100 : +m[1];
    });
    return [v[0] || 0, v.length > 2 ? v[2] : v[0] || 0];
  }
  function IntersectionObserver(cb, opt) {
    if (!(this instanceof IntersectionObserver)) throw new TypeError("Failed to construct 'IntersectionObserver'.");
    opt = opt || {};
    this._cb = cbOf('IntersectionObserver', cb);
    this._t = [];
    this._id = ++obsN;
    this.root = opt.root || null;
    this.rootMargin = opt.rootMargin === undefined ? '0px 0px 0px 0px' : String(opt.rootMargin);
    var th = opt.threshold === undefined ? [0] : [].concat(opt.threshold).map(Number);
    if (th.some(function (x) { return !(x >= 0 && x <= 1); }))
      throw new RangeError("Failed to construct 'IntersectionObserver': Threshold values must be numbers between 0 " +
        'and 1');
    this.thresholds = th.sort(function (a, b) { return a - b; });
  }
  function ioEntry(o, t) {
    var rb = new DOMRectReadOnly(0, 0, __VW, __VH), sy = G.scrollY || 0;
    var none = {k: 'h', t: t, i: false, r: 0, bc: new DOMRectReadOnly(0, 0, 0, 0), ir: new DOMRectReadOnly(0, 0, 0, 0),
      rb: rb};
    if (!shownEl(t)) return none;
    var b = obsBox(t);
    if (b === null) return null;
    var ratio, bx;
    if (b === 'all') { bx = boxFor(t); ratio = 1; }
    else {
      if (b.hid) return none;
      bx = b;
      var m = margins(o.rootMargin), top = sy - m[0], bot = sy + __VH + m[1];
      var root = o.root && o.root.nodeType === 1 && bxOwn(o.root) ? __BX[o.root._bx] : null;
      if (root && !root.hid) { top = Math.max(top, root.y); bot = Math.min(bot, root.y + root.h); }
      var ov = Math.min(bot, b.y + b.h) - Math.max(top, b.y);
      none.bc = new DOMRectReadOnly(b.x, b.y - sy, b.w, b.h);
      if (ov < 0 || (ov === 0 && b.h > 0)) return none;
      ratio = b.h > 0 ? Math.min(1, ov / b.h) : 1;
    }
    var k = 0;
    while (k < o.thresholds.length && o.thresholds[k] <= ratio) k++;
    return {k: 'v' + k, t: t, i: true, r: Math.max(ratio, 0.01), bc: new DOMRectReadOnly(bx.x, bx.y - sy, bx.w, bx.h),
      ir: new DOMRectReadOnly(bx.x, bx.y - sy, Math.max(1, bx.w), Math.max(1, bx.h)), rb: rb};
  }
  function ioCheck(o, only) {
    var out = [], list = only ? [only] : o._t.slice();
    for (var i = 0; i < list.length; i++) {
      var t = list[i];
      if (o._t.indexOf(t) < 0) continue;
      var s = ioEntry(o, t);
      if (!s) continue;
      var st = t._ioS || (t._ioS = {});
      if (st[o._id] === s.k) continue;
      st[o._id] = s.k;
      var e = Object.create(IntersectionObserverEntry.prototype);
      e._e = {time: __perfNow(), target: t, rootBounds: s.rb, boundingClientRect: s.bc, intersectionRect: s.ir,
        isIntersecting: s.i, intersectionRatio: s.r, isVisible: s.i};
      out.push(e);
    }
    if (out.length) { try { o._cb.call(o, out, o); } catch (x) { __uncaught(x); } }
  }
  function ioAll() { ioList.slice().forEach(function (o) { ioCheck(o, null); }); }
  methods(IntersectionObserver.prototype, {
    observe: function (t) {
      var o = this;
      if (!watch(o, ioList, t)) return;
      if (t._ioS) delete t._ioS[o._id];
      __addTimer(function () { ioCheck(o, t); }, 0);
    },
    unobserve: function (t) { unwatch(this, ioList, t); },
    disconnect: function () { var o = this; o._t.slice().forEach(function (t) { unwatch(o, ioList, t); }); },
    takeRecords: function () { return []; }
  });
  function IntersectionObserverEntry() { illegal(); }
  ['time', 'target', 'rootBounds', 'boundingClientRect', 'intersectionRect', 'isIntersecting', 'intersectionRatio',
    'isVisible'].forEach(function (k) {
    def(IntersectionObserverEntry.prototype, k, function () { return this._e[k]; });
  });

  function ResizeObserver(cb) {
    if (!(this instanceof ResizeObserver)) throw new TypeError("Failed to construct 'ResizeObserver'.");
    this._cb = cbOf('ResizeObserver', cb);
    this._t = [];
    this._id = ++obsN;
  }
  function ResizeObserverEntry() { illegal(); }
  function roSize(t) {
    if (!shownEl(t)) return [0, 0];
    var n = bxId(t), b = n ? __BX[n] : undefined;
    if (b) return [b.w, b.h];
    if (!__bxN || __bxN - t._ioN < 2) return null;
    return [0, 0];
  }
  function roCheck(o, only) {
    var out = [], list = only ? [only] : o._t.slice();
    for (var i = 0; i < list.length; i++) {
      var t = list[i];
      if (o._t.indexOf(t) < 0) continue;
      var s = roSize(t);
      if (!s) continue;
      var last = t._roL || (t._roL = {}), l = last[o._id];
      if (l && l[0] === s[0] && l[1] === s[1]) continue;
      last[o._id] = s;
      if ((only && !l && !s[0] && !s[1]) || (t._roN || 0) >= 50) continue;
      t._roN = (t._roN || 0) + 1;
      var w = s[0], h = s[1], sz = function () { return [{inlineSize: w, blockSize: h}]; };
      var e = Object.create(ResizeObserverEntry.prototype);
      e.target = t;
      e.contentRect = {x: 0, y: 0, top: 0, left: 0, width: w, height: h, right: w, bottom: h};
      e.borderBoxSize = sz();
      e.contentBoxSize = sz();
      e.devicePixelContentBoxSize = sz();
      out.push(e);
    }
    if (out.length) { try { o._cb.call(o, out, o); } catch (x) { __uncaught(x); } }
  }
  methods(ResizeObserver.prototype, {
    observe: function (t) {
      var o = this;
      if (!watch(o, roList, t)) return;
      if (t._roL) delete t._roL[o._id];
      __addTimer(function () { roCheck(o, t); }, 0);
    },
    unobserve: function (t) { unwatch(this, roList, t); },
    disconnect: function () { var o = this; o._t.slice().forEach(function (t) { unwatch(o, roList, t); }); }
  });
  function obsAll() {
    ioAll();
    roList.slice().forEach(function (o) { roCheck(o, null); });
  }
  function ReportingObserver() {}
  methods(ReportingObserver.prototype, {observe: function () {}, unobserve: function () {}, disconnect: function () {},
    takeRecords: function () { return []; }});
  G.IntersectionObserver = IntersectionObserver;
  G.IntersectionObserverEntry = IntersectionObserverEntry;
  G.ResizeObserver = ResizeObserver;
  G.ResizeObserverEntry = ResizeObserverEntry;
  G.ReportingObserver = ReportingObserver;
  G.DOMRectReadOnly = DOMRectReadOnly;
  G.DOMRect = DOMRect;
  G.DOMPointReadOnly = DOMPointReadOnly;
  G.DOMPoint = DOMPoint;

  // ---- media elements and animations
  // Nothing plays here: a short clip "plays" for its computed time and ends; a stream is handed to the browser,
  // which plays it with the radio player.
  var probes = Object.create(null), autoplay = -1;
  var NOFMT = /mp4|m4a|ogg|opus|webm|flac/, MPEG = /mpeg(?!url)/, PLAYLIST = /mpegurl|scpls|x-mpegurl/;
  function isMedia(e) { return e.localName === 'audio' || e.localName === 'video'; }
  function webUrl(v) {
    var a = __abs(String(v).trim());
    return a !== null && /^https?:/i.test(a) ? a : '';
  }
  function mediaSrc(e) {
    if (e._a.src !== undefined && e._a.src.trim() !== '') return webUrl(e._a.src);
    var c = e._c || [];
    for (var i = 0; i < c.length; i++)
      if (c[i].nodeType === 1 && c[i].localName === 'source' && c[i]._a.src !== undefined) return webUrl(c[i]._a.src);
    return '';
  }
  function probe(url) {
    if (probes[url]) return probes[url];
    var p = {type: '', len: -1, url: url, failed: true}, r = null;
    if (typeof __net === 'function') { try { r = __net('KV-MEDIA', url, '', ''); } catch (x) { r = null; } }
    if (r) {
      var l = String(r[2] || '').split('\n'), n = parseInt(l[1], 10);
      // No answer at all (nothing could be opened, or the address is blocked) is a failure as well.
      p = {type: l[0] || '', len: isNaN(n) ? -1 : n, url: l[2] || url, failed: !(r[0] > 0 && r[0] < 400)};
    }
    probes[url] = p;
    return p;
  }
  function mayPlay() {
    if (__uact) return true;
    if (autoplay < 0) {
      autoplay = 0;
      var r = null;
      if (typeof __net === 'function') {
        try { r = __net('KV-AUTOPLAY', String(__URL), '', ''); } catch (x) { r = null; }
      }
      if (r && r[0] === 200 && String(r[2]).trim() === '1') autoplay = 1;
    }
    return autoplay === 1;
  }
  function mFire(e, type) { try { __fireOn(e, type, false); } catch (x) { __err(x); } }
  function mediaLoad(e) {
    e._ended = false;
    e._ct = 0;
    if (e._ldT) return;
    e._ldT = __addTimer(function () {
      e._ldT = 0;
      ['loadstart', 'durationchange', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough'].forEach(
        function (t) { mFire(e, t); });
    }, 0);
  }
  var attr0 = __hk.attr;
  __hk.attr = function (e, k) {
    if (attr0) attr0(e, k);
    if (k !== 'src' || e._a.src === undefined) return;
    if (isMedia(e)) mediaLoad(e);
    else if (e.localName === 'source' && e._p && e._p.nodeType === 1 && isMedia(e._p)) mediaLoad(e._p);
  };
  function playing(e) { return e._paused === false; }
  function clip(e, secs, tu) {
    e._dur = secs;
    e._clip = 1;
    var token = e._clipN = (e._clipN || 0) + 1;
    __addTimer(function () {
      if (!playing(e) || e._clipN !== token) return;
      e._paused = true;
      e._ended = true;
      e._ct = e._dur;
      (tu ? ['timeupdate', 'pause', 'ended'] : ['pause', 'ended']).forEach(function (t) { mFire(e, t); });
    }, secs * 1000);
  }
  function mediaPlay(e) {
    var url = mediaSrc(e);
    if (!url && e._a.src !== undefined) {
      e._paused = false;
      e._ended = false;
      mFire(e, 'play');
      mFire(e, 'playing');
      clip(e, 0.1);
      return Promise.resolve();
    }
    if (url && !mayPlay())
      return Promise.reject(__fail("play() failed because the user didn't interact with the document first.",
        'NotAllowedError'));
    var p = url ? probe(url) : null, type = p ? p.type.toLowerCase() : '';
    if (p && NOFMT.test(type) && !MPEG.test(type)) {
      __nav = 'korvane-radio:nofmt:' + p.type;
      mFire(e, 'error');
      return Promise.reject(__fail('The element has no supported sources.', 'NotSupportedError'));
    }
    e._paused = false;
    e._ended = false;
    e._clip = 0;
    e._clipN = (e._clipN || 0) + 1;
    mFire(e, 'play');
    mFire(e, 'playing');
    if (p && p.len > 0 && p.len < 524288 && !PLAYLIST.test(type)) clip(e, Math.max(1, p.len / 16000), 1);
    else if (p && !p.failed) __nav = 'korvane-radio:' + url;
    return Promise.resolve();
  }
  var MEDIA = {
    paused: function () { return !playing(this); },
    ended: function () { return !!this._ended; },
    volume: [function () { return this._vol === undefined ? 1 : this._vol; }, function (v) {
      v = +v;
      if (!(v >= 0 && v <= 1)) return;
      this._vol = v;
      mFire(this, 'volumechange');
    }],
    muted: [function () { return !!this._mut; }, function (v) { this._mut = !!v; }],
    currentTime: [function () { return this._ct || 0; }, function (v) { this._ct = +v || 0; }],
    duration: function () { return this._clip ? this._dur : mediaSrc(this) ? Infinity : NaN; },
    readyState: function () { return mediaSrc(this) ? 4 : 0; },
    networkState: function () { return mediaSrc(this) ? 1 : 0; },
    currentSrc: function () { return mediaSrc(this); },
    playbackRate: [function () { return 1; }, function () {}],
    preload: [function () { var v = this._a.preload; return v === undefined ? 'auto' : v; },
      function (v) { this._a.preload = String(v); }],
    buffered: function () { return {length: 0, start: function () { return 0; }, end: function () { return 0; }}; },
    videoWidth: function () { return 0; }, videoHeight: function () { return 0; },
    seeking: function () { return false; }
  };
  var MEDIAFN = {
    play: function () { return mediaPlay(this); },
    pause: function () {
      if (!playing(this)) return;
      if (!this._clip) __nav = 'korvane-radio:stop';
      this._paused = true;
      mFire(this, 'pause');
    },
    load: function () { mediaLoad(this); },
    canPlayType: function (t) {
      t = String(t).toLowerCase();
      if (/mpegurl/.test(t)) return 'maybe';
      if (/mp4a\.40\.(29|42)\b/.test(t)) return '';
      return /^\s*audio\/(mpeg|mp3|aac|aacp)\s*(;|$)/.test(t) || /mp3/.test(t) ? 'probably' : '';
    }
  };
  ['audio', 'video'].forEach(function (t) {
    var p = tagProto[t];
    for (var k in MEDIA) {
      var m = MEDIA[k];
      if (/^video/.test(k) && t !== 'video') continue;
      if (typeof m === 'function') def(p, k, m); else def(p, k, m[0], m[1]);
    }
    methods(p, MEDIAFN);
  });
  function Audio(src) {
    var e = __doc.createElement('audio');
    if (src !== undefined) setAttr(e, 'src', String(src));
    return e;
  }
  Audio.prototype = tagProto.audio;
  G.Audio = Audio;

  // Web Animations end at once.
  function Animation(effect) {
    var a = this;
    a.effect = effect === undefined ? null : effect;
    a.playState = 'finished';
    a.currentTime = 0;
    a.startTime = 0;
    a.playbackRate = 1;
    a.id = '';
    a.onfinish = null;
    a.oncancel = null;
    a.ready = Promise.resolve(a);
    a.finished = new Promise(function (res) {
      __addTimer(function () {
        mFire(a, 'finish');
        if (typeof a.onfinish === 'function') {
          try { a.onfinish.call(a, new G.Event('finish')); } catch (x) { __uncaught(x); }
        }
        res(a);
      }, 0);
    });
  }
  Animation.prototype = Object.create(EventTarget.prototype);
  Object.defineProperty(Animation.prototype, 'constructor', {value: Animation, writable: true, configurable: true});
  var noop = function () {};
  methods(Animation.prototype, {cancel: noop, play: noop, pause: noop, finish: noop, reverse: noop, persist: noop,
    commitStyles: noop, updatePlaybackRate: noop});
  function KeyframeEffect(target, keyframes, options) {
    this.target = target === undefined ? null : target;
    this._k = keyframes;
    this._o = typeof options === 'number' ? {duration: options} : options || {};
  }
  methods(KeyframeEffect.prototype, {
    getKeyframes: function () { return Array.isArray(this._k) ? this._k : []; },
    getTiming: function () { return this._o; },
    getComputedTiming: function () { return this._o; },
    setKeyframes: function (k) { this._k = k; }
  });
  methods(Element.prototype, {
    animate: function (keyframes, options) { return new Animation(new KeyframeEffect(this, keyframes, options)); },
    getAnimations: function () { return []; }
  });
  G.Animation = Animation;
  G.KeyframeEffect = KeyframeEffect;

  __hk.animating = function () { return !!__rafUse && !__wsTried && !(__axN > 0); };

  // ---- custom elements and shadow roots
  // Reactions run at once, in document order, inside the call that caused them.
  var ceDefs = new Map(), ceCtors = new Map(), ceN = 0, ceWait = Object.create(null), ceUp = null, tplDoc = null;
  function ceMake(nt) {
    if (ceUp) return ceUp;
    var d = nt ? ceCtors.get(nt) : undefined;
    if (!d) throw new TypeError('Illegal constructor');
    var e = mkEl(d.ext || d.name);
    if (d.ext) e._a.is = d.name;
    Object.setPrototypeOf(e, nt.prototype);
    e._ce = d;
    return e;
  }
  function ceCall(e, name, args) {
    if (!e._ce || e._ceErr) return;
    var f = e[name];
    if (typeof f !== 'function') return;
    try { f.apply(e, args); } catch (x) { report(x); }
  }
  function connected(n) { return rootOf(n).nodeType === 9; }
  function inert(n) {
    var d = n.nodeType === 9 ? n : n.ownerDocument;
    return !!(d && d._inert);
  }
  // conn: whether e is connected, when the caller knows it.
  function upgrade(e, d, conn) {
    if (e._ce) return;
    e._ce = d;
    Object.setPrototypeOf(e, d.ctor.prototype);
    var saved = ceUp;
    ceUp = e;
    try {
      var r = new d.ctor();
      if (r !== e) __msg.push('JS: ' + d.name + ': the constructor gave another object than the upgraded element');
    } catch (x) {
      e._ceErr = true;
      report(x);
      return;
    } finally {
      ceUp = saved;
    }
    if (d.obs) for (var k in e._a) if (d.obs.indexOf(k) >= 0) ceCall(e, 'attributeChangedCallback', [k, null, e._a[k], null]);
    if (conn === undefined ? connected(e) : conn) ceCall(e, 'connectedCallback', []);
  }
  // The elements of a subtree in document order, shadow trees included, template contents left out.
  function ceWalk(root, fn) {
    var st = [root];
    while (st.length) {
      var n = st.pop();
      if (n.nodeType === 1) {
        fn(n);
        if (n.localName === 'template') continue;
      }
      var c = n._c;
      if (c) for (var i = c.length - 1; i >= 0; i--) st.push(c[i]);
      if (n._sr) st.push(n._sr);
    }
  }
  // Connection is looked up once for a whole subtree; only a callback that changed the tree makes it ask again.
  function upgradeAll(root, name) {
    var list = [], m0 = __mut, conn = connected(root);
    ceWalk(root, function (e) { if (!e._ce && (name ? e.localName === name : ceDefs.has(e.localName))) list.push(e); });
    for (var i = 0; i < list.length; i++) {
      var d = ceDefs.get(list[i].localName);
      if (d && !d.ext) upgrade(list[i], d, __mut === m0 ? conn : undefined);
    }
  }
  __hk.created = function (e, doc) {
    if (!ceN || doc._inert) return;
    var d = ceDefs.get(e.localName);
    if (d && !d.ext) upgrade(e, d);
  };
  __hk.upgradeTree = function (r) { if (ceN && !inert(r)) upgradeAll(r, null); };
  __hk.inserted = function (n) {
    if (!ceN || !connected(n) || inert(n)) return;
    var list = [], m0 = __mut;
    ceWalk(n, function (e) { if (e._ce || ceDefs.has(e.localName)) list.push([e, !!e._ce]); });
    for (var i = 0; i < list.length; i++) {
      var e = list[i][0], same = __mut === m0;
      if (list[i][1]) { if (same || connected(e)) ceCall(e, 'connectedCallback', []); }
      else {
        var d = ceDefs.get(e.localName);
        if (d && !d.ext && !e._ce) upgrade(e, d, same ? true : undefined);
      }
    }
  };
  __hk.removed = function (n, p) {
    if (!ceN || !connected(p)) return;
    var list = [], m0 = __mut;
    ceWalk(n, function (e) { if (e._ce) list.push(e); });
    for (var i = 0; i < list.length; i++)
      if (__mut === m0 || !connected(list[i])) ceCall(list[i], 'disconnectedCallback', []);
  };
  function ceAttr(e, k, old) {
    var d = e._ce;
    if (!d || !d.obs || d.obs.indexOf(k) < 0) return;
    var v = OP.call(e._a, k) ? e._a[k] : null;
    ceCall(e, 'attributeChangedCallback', [k, old, v, null]);
  }
  __hk.ceAttr = ceAttr;
  var CENAME = /^[a-z][-.0-9_a-z\u00b7\u00c0-\uffff]*$/;
  function CustomElementRegistry() { illegal(); }
  methods(CustomElementRegistry.prototype, {
    define: function (name, ctor, options) {
      name = String(name);
      if (typeof ctor !== 'function') throw new TypeError('not a constructor');
      if (!CENAME.test(name) || name.indexOf('-') < 0) throw DOMException("'" + name + "' is not a valid custom element name", 'SyntaxError');
      if (ceDefs.has(name) || ceCtors.has(ctor)) throw fail('NotSupportedError');
      var obs = ctor.observedAttributes, ext = options && options.extends ? String(options.extends).toLowerCase() : null;
      obs = obs && typeof obs === 'object' ? Array.prototype.map.call(obs, String) : null;
      var d = {name: name, ctor: ctor, obs: obs && obs.length ? obs : null, ext: ext};
      ceCtors.set(ctor, d);
      ceDefs.set(name, d);
      if (ext) return;
      ceN++;
      if (ceNames[name]) upgradeAll(__doc, name);
      var w = ceWait[name];
      if (w) { delete ceWait[name]; for (var i = 0; i < w.length; i++) w[i](ctor); }
    },
    get: function (name) { var d = ceDefs.get(String(name)); return d ? d.ctor : undefined; },
    getName: function (ctor) { var d = ceCtors.get(ctor); return d ? d.name : null; },
    whenDefined: function (name) {
      name = String(name);
      var d = ceDefs.get(name);
      if (d) return Promise.resolve(d.ctor);
      if (!CENAME.test(name) || name.indexOf('-') < 0)
        return Promise.reject(DOMException("'" + name + "' is not a valid custom element name", 'SyntaxError'));
      return new Promise(function (res) { (ceWait[name] || (ceWait[name] = [])).push(res); });
    },
    upgrade: function (root) { if (ceN && root && typeof root.nodeType === 'number') upgradeAll(root, null); }
  });
  G.customElements = Object.create(CustomElementRegistry.prototype);
  // Every class built on HTMLElement or a tag's interface makes its element through the registry.
  HTMLElement = function HTMLElement() { return ceMake(new.target); };
  HTMLElement.prototype = ElN.prototype;
  Object.defineProperty(HTMLElement.prototype, 'constructor', {value: HTMLElement, writable: true, configurable: true});
  ceIface = function (C) { return ceMake(C); };

  // Shadow roots: fragments that hang off their host, outside its children.
  function ShadowRoot() { illegal(); }
  ShadowRoot.prototype = Object.create(DocumentFragment.prototype);
  Object.defineProperty(ShadowRoot.prototype, 'constructor', {value: ShadowRoot, writable: true, configurable: true});
  def(ShadowRoot.prototype, 'host', function () { return this._host; });
  def(ShadowRoot.prototype, 'mode', function () { return this._mode; });
  def(ShadowRoot.prototype, 'innerHTML', function () { return serKids(this, 0); }, function (v) {
    replaceKids(this, markupFor(this, v === null ? '' : String(v), 'div'));
  });
  def(ShadowRoot.prototype, 'activeElement', function () { return null; });
  def(ShadowRoot.prototype, 'delegatesFocus', function () { return false; });
  def(ShadowRoot.prototype, 'adoptedStyleSheets', function () { return this._ass || (this._ass = []); },
    function (v) { this._ass = Array.prototype.slice.call(v || []); });
  methods(Element.prototype, {
    attachShadow: function (o) {
      if (this._sr) throw fail('NotSupportedError');
      var r = mkFrag();
      Object.setPrototypeOf(r, ShadowRoot.prototype);
      r._host = this;
      r._mode = o && o.mode === 'closed' ? 'closed' : 'open';
      this._sr = r;
      mut();
      return r;
    }
  });
  def(Element.prototype, 'shadowRoot', function () { var r = this._sr; return r && r._mode === 'open' ? r : null; });
  function fragFirst(n, last) {
    var c = n._c || [];
    if (last) { for (var i = c.length - 1; i >= 0; i--) if (c[i].nodeType === 1) return c[i]; }
    else for (i = 0; i < c.length; i++) if (c[i].nodeType === 1) return c[i];
    return null;
  }
  def(DocumentFragment.prototype, 'children', function () {
    var r = [], c = this._c; if (c) for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1) r.push(c[i]);
    return named(r);
  });
  def(DocumentFragment.prototype, 'firstElementChild', function () { return fragFirst(this, false); });
  def(DocumentFragment.prototype, 'lastElementChild', function () { return fragFirst(this, true); });
  def(DocumentFragment.prototype, 'childElementCount', function () {
    var c = this._c || [], n = 0;
    for (var i = 0; i < c.length; i++) if (c[i].nodeType === 1) n++;
    return n;
  });
  methods(DocumentFragment.prototype, {
    append: function () { adopt(this, nodesOf(arguments)); },
    prepend: function () { var c = this._c; adopt(this, nodesOf(arguments), c && c.length ? 0 : undefined); },
    replaceChildren: function () { replaceKids(this, nodesOf(arguments)); },
    getElementById: function (id) {
      id = String(id);
      var found = null;
      eachEl(this, function (e) { if (!found && e._a.id === id) found = e; });
      return found;
    }
  });
  // A template's content: a fragment of the one inert document, holding what the tree builder put inside.
  __hk.tplContent = function (t) {
    if (t._tc) return t._tc;
    if (!tplDoc) { tplDoc = mkDoc(true); tplDoc._inert = 1; }
    var f = mkFrag();
    f._od = tplDoc;
    var c = t._c || [];
    for (var i = 0; i < c.length; i++) c[i]._p = f;
    f._c = c;
    t._c = [];
    t._tc = f;
    mut();
    return f;
  };
  G.ShadowRoot = ShadowRoot;

  // ---- dynamic scripts: script elements scripts insert, what they write, and the frames they insert
  var dynCur = null;
  var SCRIPT_TYPE = /javascript|ecmascript/;
  function dynType(s) {
    var t = OP.call(s._a, 'type') ? String(s._a.type).trim().toLowerCase() : '';
    if (!t || SCRIPT_TYPE.test(t)) return 'classic';
    return t === 'module' ? 'module' : null;
  }
  // What a script wrote is parsed once it ended, scripts enabled, in the context of its parent.
  function dynFlush(s) {
    var t = s._wbuf;
    s._wbuf = '';
    if (!t || !s._p) return;
    var p = s._p;
    adopt(p, parseFrag(t, p.nodeType === 1 ? p.localName : null, true), p._c.indexOf(s));
  }
  // Evaluates a script's text as that script; errors are the page's, reported.
  function dynEval(s, text, name, mod) {
    var prev = dynCur;
    dynCur = s;
    s._wbuf = '';
    try {
      if (mod && typeof __evalMod === 'function') __evalMod(text, name);
      else if (typeof __evalAs === 'function') __evalAs(text, name);
      else __geval(text);
    } catch (x) {
      __uncaught(x, name);
    } finally {
      dynCur = prev;
    }
    dynFlush(s);
  }
  // Another site's classic script as the current dynamic script: false when it did not load.
  function dynOther(s, url) {
    var prev = dynCur, got = 0;
    dynCur = s;
    s._wbuf = '';
    try { got = __runOther(url); } catch (x) { __err(x); } finally { dynCur = prev; }
    if (got === 2) __err(new Error('Script error.'));
    if (got) dynFlush(s);
    return !!got;
  }
  function dynRun(s) {
    if (s._done || !connected(s)) return;
    var d = rootOf(s);
    if (d._inert) return;
    s._done = 1;
    var kind = dynType(s);
    if (!kind) return;
    if (OP.call(s._a, 'src')) {
      var url = __abs(s._a.src);
      __addTimer(function () {
        // A crossorigin attribute asks for CORS, as modules always do.
        if (url !== null && kind !== 'module' && !OP.call(s._a, 'crossorigin') && __otherScript(url)) {
          var ran = dynOther(s, url);
          if (!ran && typeof __dbg === 'function') __dbg('skrypt nie przyszedl: ' + url);
          __fireOn(s, ran ? 'load' : 'error', false);
          return;
        }
        var text = url === null ? null : __fetchScript(url);
        if (text === null) {
          if (typeof __dbg === 'function') __dbg('skrypt nie przyszedl: ' + url);
          __fireOn(s, 'error', false);
          return;
        }
        // As in a browser, the load event follows the run even when the script threw: loaders wait on it.
        dynEval(s, text, url, kind === 'module');
        __fireOn(s, 'load', false);
      }, 0);
      return;
    }
    var code = s.textContent;
    if (code) dynEval(s, code, String(__URL), kind === 'module');
  }
  function isSheetLink(e) {
    return e.localName === 'link' && OP.call(e._a, 'href') &&
      /(^|\s)stylesheet(\s|$)/i.test(OP.call(e._a, 'rel') ? String(e._a.rel) : '');
  }
  var ceInserted = __hk.inserted;
  __hk.inserted = function (n) {
    if (__cur < -1 || n.nodeType !== 1) return;
    if (ceInserted) ceInserted(n);
    var conn = connected(n);
    if (conn && __hk.frameLoad) {
      var frames = [];
      ceWalk(n, function (e) { if (e.localName === 'iframe' || e.localName === 'object') frames.push(e); });
      for (var i = 0; i < frames.length; i++) { frames[i]._bys = 1; __hk.frameLoad(frames[i], true); }
    }
    if (n.localName === 'script') dynRun(n);
    else {
      var list = [];
      eachEl(n, function (e) { if (e.localName === 'script') list.push(e); });
      for (i = 0; i < list.length; i++) dynRun(list[i]);
    }
    if (conn && isSheetLink(n) && !n._ld) {
      n._ld = 1;
      __addTimer(function () { __fireOn(n, 'load', false); }, 0);
    }
  };
  __hk.dynScript = function () { return dynCur; };
  __hk.dynWrite = function (t) {
    if (!dynCur) return false;
    dynCur._wbuf += t;
    return true;
  };

  // ---- frames: documents of frame elements
  var XHTML_NS = 'http://www.w3.org/1999/xhtml';
  var frameCross = 0;
  G.__frl = [];
  function frameAddr(e) { return OP.call(e._a, e.localName === 'object' ? 'data' : 'src') ? String(e._a[e.localName === 'object' ? 'data' : 'src']).trim() : ''; }
  // Another origin unless the address starts with the origin the page had when the session began: a page's
  // history changes cannot turn a foreign frame into its own.
  function frameForeign(url) { return url.slice(0, __origin0.length + 1) !== __origin0 + '/'; }
  // Whether a frame shows another site's document (loaded or not).
  function frameOther(e) {
    if (e._xo) return true;
    var a = frameAddr(e), url = a && !/^(about|javascript|data):/i.test(a) ? __abs(a) : null;
    return url !== null && frameForeign(url);
  }
  function frameDoc(e) {
    if (frameOther(e)) return null;
    if (!e._cd) { var d = mkDoc(true); d._fr = e; e._cd = d; }
    return e._cd;
  }
  // Well-formed: with comments, processing instructions, character data sections and document types left
  // out, every start tag not closed by itself is closed by an end tag of the same name, in nesting order.
  function xmlWellFormed(s) {
    s = s.replace(/<!--[\s\S]*?-->/g, '').replace(/<\?[\s\S]*?\?>/g, '').replace(/<!\[CDATA\[[\s\S]*?\]\]>/g, '')
      .replace(/<!DOCTYPE(?:[^\[>]|\[[^\]]*\])*>/gi, '');
    var st = [], re = /<(\/?)([^\s\/>]+)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g, m;
    while ((m = re.exec(s))) {
      if (m[1]) { if (st.pop() !== m[2]) return false; }
      else if (!m[3]) st.push(m[2]);
    }
    return st.length === 0;
  }
  function frameIsXML(type, url, text) {
    if (/xml|svg/i.test(type)) return true;
    if (/\.(xml|svg)(?:[?#]|$)/i.test(url)) return true;
    var head = text.slice(0, 1024).replace(/^\s+/, '');
    return /^<\?xml[\s?]/.test(head) || /^<html\s+xmlns[\s=]/i.test(head);
  }
  function frameEmpty(d) {
    var c = d._c || [];
    while (c.length) detach(c[c.length - 1]);
  }
  function frameFill(e, d, type, url, text) {
    frameEmpty(d);
    delete d._xml;
    if (frameIsXML(type, url, text)) {
      d._xml = 1;
      if (text.indexOf('\ufffd') >= 0 || !xmlWellFormed(text)) return;
      var x = parseXML(text.replace(/<\?[\s\S]*?\?>/g, '')), kids = (x._c || []).slice();
      eachEl(x, function (n) { if (n.localName === 'script') n._done = 1; });
      for (var i = 0; i < kids.length; i++) if (kids[i].nodeType === 1 || kids[i].nodeType === 8) {
        kids[i]._p = null;
        adopt(d, kids[i]);
      }
      var root = docEl(d, null);
      // An XHTML document's scripts are the page's own code.
      if (root && root._a.xmlns === XHTML_NS) {
        var list = [];
        eachEl(root, function (n) { if (n.localName === 'script') list.push(n); });
        for (i = 0; i < list.length; i++) {
          list[i]._done = 1;
          try { __geval(list[i].textContent); } catch (er) { __err(er); }
        }
      }
      return;
    }
    var h = mkEl('html');
    adopt(d, h);
    rawAppend(h, mkEl('head'));
    rawAppend(h, mkEl('body'));
    if (type && !/html|text\/plain/i.test(type)) return;
    var cur = __cur;
    __cur = -2;
    try { buildDoc(d, text, false); } finally { __cur = cur; }
    eachEl(d, function (n) { if (n.localName === 'script') n._done = 1; });
  }
  function frameLoad(e, byScript) {
    if (e._fl) return;
    var addr = frameAddr(e);
    if (!addr || /^(about|javascript|data):/i.test(addr)) return;
    var url = __abs(addr);
    if (url === null) return;
    e._fl = 1;
    if (frameForeign(url)) {
      // Another site's document is never read into this page: its frame stays closed to the page's scripts.
      e._xo = 1;
      e._cd = null;
      if (!byScript || e.localName !== 'iframe' || frameCross >= 12) return;
      frameCross++;
      G.__frl.push(e);
      xframeStart(e, url);
      return;
    }
    var x = new XMLHttpRequest();
    x.open('GET', url);
    x.onload = function () {
      if (x.status < 200 || x.status > 299) { __fireOn(e, 'error', false); return; }
      frameFill(e, frameDoc(e), String(x.getResponseHeader('Content-Type') || ''), url, String(x.responseText));
      __vis[url] = 1;
      mut();
      __fireOn(e, 'load', false);
    };
    x.onerror = function () { __fireOn(e, 'error', false); };
    x.send();
  }
  __hk.frameLoad = frameLoad;
  __hk.frameDoc = frameDoc;
  // A new address of a connected frame loads it again (frames the page's markup has on another site excepted).
  var attrNext = __hk.attr;
  __hk.attr = function (e, k) {
    if (attrNext) attrNext(e, k);
    var n = e.localName;
    if (!((k === 'src' && (n === 'iframe' || n === 'frame')) || (k === 'data' && n === 'object'))) return;
    if (!connected(e) || __cur < -1) return;
    delete e._fl;
    delete e._xo;
    delete e._cw;
    if (__hk.xframeDrop) __hk.xframeDrop(e);
    frameLoad(e, !!e._bys);
  };
  // The window of a frame element (or of its document): for another site's frame only the members a page may
  // use across origins; otherwise a view whose missing names come from the page's window.
  __hk.frameWin = function (x) {
    var e = x && x.nodeType === 9 ? x._fr : x;
    if (!e || e.nodeType !== 1) return null;
    if (e._cw) return e._cw;
    if (frameOther(e)) {
      var cw = Object.create(null);
      ['closed', 'length'].forEach(function (k, i) { Object.defineProperty(cw, k, {value: i ? 0 : false, enumerable: true}); });
      ['window', 'self', 'frames'].forEach(function (k) { Object.defineProperty(cw, k, {get: function () { return cw; }, enumerable: true}); });
      Object.defineProperty(cw, 'top', {get: function () { return G.top; }, enumerable: true});
      Object.defineProperty(cw, 'parent', {get: function () { return G; }, enumerable: true});
      Object.defineProperty(cw, 'opener', {value: null, enumerable: true});
      Object.defineProperty(cw, 'postMessage', {value: function (data) { xframePost(e, data); }, enumerable: true});
      Object.freeze(cw);
      return (e._cw = cw);
    }
    var noop = function () {};
    var own = {_l: null, _on: null, parent: G, top: G, frameElement: e, length: 0, frames: null,
      postMessage: noop, addEventListener: noop, removeEventListener: noop, dispatchEvent: function () { return true; },
      getComputedStyle: function (el, p) { return G.getComputedStyle(el, p); }};
    Object.defineProperty(own, 'document', {get: function () { return frameDoc(e); }});
    var view = new Proxy(own, {
      get: function (t, k) {
        if (k === 'window' || k === 'self' || k === 'globalThis' || k === 'frames') return view;
        if (k in t) return t[k];
        var v = G[k];
        return typeof v === 'function' && /^[a-z]/.test(String(k)) ? v.bind(G) : v;
      },
      has: function (t, k) { return k in t || k in G; }
    });
    return (e._cw = view);
  };

  // ---- frames of other sites: each runs in a realm of its own, with its own copy of this script; the page
  // and the frame exchange only strings and numbers (messages as JSON) through the natives.
  var realmOf = new Map();  // frame element -> {n: realm number, origin: the frame's origin}
  var FRAMEFIELDS = set(['form', 'input', 'select', 'textarea', 'button', 'option', 'fieldset', 'output']);
  var xframeDiv = null;
  function xframeStart(e, url) {
    var r = __URLmod.parse(url), origin = r ? __URLmod.origin(r) : 'null';
    var n = typeof __realm === 'function' ?
      __realm(url, parseInt(e._a.width, 10) || 300, parseInt(e._a.height, 10) || 150, String(__UA || ''), __origin0) : null;
    if (typeof n !== 'number') return;
    realmOf.set(e, {n: n, origin: origin});
    try { __realmCall(n, '__frameName', OP.call(e._a, 'name') ? String(e._a.name) : ''); } catch (x) { __err(x); }
    __addTimer(function () {
      var ok = 0;
      try { ok = __realmCall(n, '__frameStart'); } catch (x) { __err(x); }
      if (!ok) realmOf.delete(e);
      xframeStep();
      mut();
      __fireOn(e, ok ? 'load' : 'error', false);
    }, 0);
  }
  function xframePost(e, data) {
    var f = realmOf.get(e), json;
    if (!f) return;
    try { json = JSON.stringify(data === undefined ? null : data); } catch (x) { throw DOMException('the message could not be cloned', 'DataCloneError'); }
    try { __realmCall(f.n, '__frameMsg', json, __origin0); } catch (x) { __err(x); }
  }
  // Runs what is due in every frame and delivers what the frames posted; 1 when a frame had work.
  function xframeStep() {
    var any = 0, open = 0;
    realmOf.forEach(function (f, e) {
      var posts = '[[], 0]', msgs = '';
      try {
        var net = +__realmCall(f.n, '__frameNet') || 0;
        open += net >> 1;
        any |= net & 1;
        any |= __realmCall(f.n, '__timers') ? 1 : 0;
        posts = __realmCall(f.n, '__frameTake') || '[[], 0]';
        msgs = __realmCall(f.n, '__msgs') || '';
      } catch (x) { __err(x); }
      if (msgs) __msg.push(msgs);
      var list = [];
      try {
        var got = JSON.parse(posts);
        list = got[0];
        if (got[1] !== f.m) { f.m = got[1]; mut(); }
        if (got[2] === 1 && !__wantMvSent && typeof __net === 'function') {
          __wantMvSent = 1;
          __net('KV-WANTMOVE', '', '', '');
        }
      } catch (x) { list = []; }
      list.forEach(function (json) {
        any = 1;
        __addTimer(function () {
          var d = null;
          try { d = JSON.parse(json); } catch (x) { return; }
          var ev = __trusted(new G.MessageEvent('message', {data: d, origin: f.origin}));
          ev.source = __hk.frameWin(e);
          __dispatch(G, ev);
        }, 0);
      });
    });
    __xfNet = open;
    return any;
  }
  __hk.xframeOut = function (e) {
    var f = realmOf.get(e);
    if (!f) return null;
    var got = null;
    try { got = JSON.parse(__realmCall(f.n, '__frameOut') || 'null'); } catch (x) { got = null; }
    return got;
  };
  // Another site's frame in the page's output: a box of the frame's size holding its body, its styles scoped
  // to the box.
  xframeDiv = function (e, got) {
    var sty = OP.call(e._a, 'style') ? String(e._a.style) : '';
    if (OP.call(e._a, 'hidden') || /(^|;)\s*display\s*:\s*none/i.test(sty)) return '';
    function px(k) {
      var m = new RegExp('(?:^|;)\\s*' + k + '\\s*:\\s*(\\d+(?:\\.\\d+)?)px', 'i').exec(sty);
      if (m) return Math.round(+m[1]);
      var a = parseInt(e._a[k], 10);
      return a > 0 ? a : k === 'width' ? 300 : 150;
    }
    var rest = sty.split(';').filter(function (d) { return d.trim() && !/^\s*(width|height|display)\s*:/i.test(d); });
    var f = realmOf.get(e), key = 'f' + f.n, bb = +got[2];
    f.bb = bb >= 1 && bb <= 9999 && Math.floor(bb) === bb ? bb : 0;
    var scope = '[data-kvframe="' + key + '"]';
    // The box stands for the frame element: its position is the origin of the frame's coordinates.
    var bx = __hk.bxNum ? __hk.bxNum(e) : 0;
    return '<div data-kvframe="' + key + '"' + (bx ? ' data-kvbx="' + bx + '"' : '') +
      ' style="display:inline-block;position:relative;overflow:hidden;' +
      'vertical-align:top;width:' + px('width') + 'px;height:' + px('height') + 'px;' +
      escA(rest.join(';')) + '">' + (got[0] && got[0].trim() ? '<style>' + scoped(got[0], scope) + '</style>' : '') +
      xframeBody(f, String(got[1] || '')) + '</div>';
  };
  // The frame's markup as the page writes it: whatever markers the frame wrote itself are dropped (they could
  // name the page's elements or fields); its targets, named by its own numbers, get page numbers whose events
  // the frame receives.
  function xframeBody(f, html) {
    var cur = __cur, frag;
    __cur = -2;
    try { frag = parseFrag(html, 'div', false); } finally { __cur = cur; }
    if (!f.ev) { f.ev = Object.create(null); f.bx = Object.create(null); }
    eachEl(frag, function (n) {
      var a = n._a, fe = OP.call(a, 'data-kvfe') ? String(a['data-kvfe']) : '';
      var fb = OP.call(a, 'data-kvfb') ? String(a['data-kvfb']) : '';
      for (var k in a) {
        if (k.startsWith('data-kv') || (k.charCodeAt(0) === 111 && k.charCodeAt(1) === 110) ||
            (k === 'href' && String(a[k]).startsWith('#kvev-'))) delete a[k];
      }
      if (FRAMEFIELDS[n.localName]) { delete a.id; delete a.name; delete a.form; }
      // A measured element of the frame is measured by the page's layout under a page number.
      if (/^\d{1,4}$/.test(fb) && __hk.bxNum) {
        var tb = f.bx[fb] || (f.bx[fb] = {xfb: f, i: +fb}), nb = __hk.bxNum(tb);
        if (nb) a['data-kvbx'] = String(nb);
      }
      if (!/^\d{1,6}$/.test(fe)) return;
      var t = f.ev[fe] || (f.ev[fe] = {xf: f, i: +fe}), num = mark(t);
      if (n.localName === 'a') { delete a.href; a.href = '#kvev-' + num; } else a['data-kvev'] = String(num);
    });
    return serKids(frag, 0);
  }
  // The boxes of the frame's measured elements, relative to the frame's box, as its own box fetch gives them.
  function xframeBoxes(e, f) {
    var b = boxOf(e), ox = b ? b.x : 0, oy = b ? b.y : 0, lines = [];
    if (f.bb && b) lines.push([f.bb, 0, 0, b.w, b.h, b.h].join(' '));
    for (var k in f.bx) {
      var t = f.bx[k], v = __hk.bxOf ? __hk.bxOf(t) : null;
      if (!v) continue;
      lines.push(v.hid ? k + ' -99999 0 0 0 0' : [k, v.x - ox, v.y - oy, v.w, v.h, v.sh].join(' '));
    }
    try { __realmCall(f.n, '__frameBoxes', lines.join('\n')); } catch (x) { __err(x); }
  }
  // The browser's event on a frame's target: sent on to the frame with the point relative to the frame's box.
  __hk.xframeFire = function (t, pt, kind) {
    var e = null;
    realmOf.forEach(function (f, k) { if (f === t.xf) e = k; });
    if (!e) return '';
    xframeBoxes(e, t.xf);
    var b = boxOf(e), xy = pt ? (pt[0] - (b ? b.x : 0)) + ',' + (pt[1] - (b ? b.y : 0)) : '', r = '';
    try { r = __realmCall(t.xf.n, '__frameFire', t.i, String(kind || 'click'), xy, ''); } catch (x) { __err(x); }
    if (r) __msg.push(String(r));
    xframeStep();
    return r;
  };
  // Pointer points over a frame's box go to the frame, in its coordinates.
  __hk.xframeMoves = function (e, pts) {
    var f = realmOf.get(e);
    if (!f || !pts.length) return;
    xframeBoxes(e, f);
    var b = boxOf(e), path = pts.map(function (p) {
      return (p[0] - (b ? b.x : 0)) + ',' + (p[1] - (b ? b.y : 0)) + ',' + p[2];
    }).join(';'), r = '';
    try { r = __realmCall(f.n, '__frameFire', 999998, 'click', '', path); } catch (x) { __err(x); }
    if (r) __msg.push(String(r));
  };
  __hk.xframeIs = function (e) { return realmOf.has(e); };
  __hk.xframeDrop = function (e) { realmOf.delete(e); };
  var tick0 = __tick;
  __tick = function () {
    var r = tick0();
    if (!realmOf.size) __xfNet = 0;  // a frame taken away leaves nothing to wait for
    return realmOf.size ? xframeStep() | r : r;
  };

  // The frame's side, in its own realm: its document comes through its own bridge (bound to its origin).
  if (__FRAME !== undefined) {
    var posted = [];
    var pv = Object.create(null);
    pv.postMessage = function (data) {
      try { posted.push(JSON.stringify(data === undefined ? null : data)); }
      catch (x) { throw DOMException('the message could not be cloned', 'DataCloneError'); }
    };
    ['window', 'self', 'frames', 'top', 'parent'].forEach(function (k) {
      Object.defineProperty(pv, k, {get: function () { return pv; }, enumerable: true});
    });
    pv.closed = false;
    pv.length = 0;
    pv.opener = null;
    Object.freeze(pv);
    G.parent = pv;
    G.top = pv;
    G.frameElement = null;
    __frameStartImpl = function () {
      var r = __netGet('GET', String(__URL));
      if (!r || r[0] < 200 || r[0] > 299) return 0;
      var d = __doc;
      frameEmpty(d);
      var h = mkEl('html');
      adopt(d, h);
      rawAppend(h, mkEl('head'));
      rawAppend(h, mkEl('body'));
      var cur = __cur;
      __cur = -2;
      try { buildDoc(d, String(r[2]), false); } finally { __cur = cur; }
      // Its body is measured: it stands for the whole frame box.
      if (d.body && __hk.bxNum) __hk.bxNum(d.body);
      mut();
      // Its scripts in document order, each once.
      var list = [];
      eachEl(d, function (n) { if (n.localName === 'script') list.push(n); });
      list.forEach(function (s) {
        if (s._frd) return;
        s._frd = 1;
        s._done = 1;
        var t = OP.call(s._a, 'type') ? String(s._a.type).trim().toLowerCase() : '';
        if (t && !SCRIPT_TYPE.test(t)) return;
        if (OP.call(s._a, 'src')) {
          var url = __abs(s._a.src);
          if (url !== null && !OP.call(s._a, 'crossorigin') && __otherScript(url)) {
            var ran = dynOther(s, url);
            __addTimer(function () { __fireOn(s, ran ? 'load' : 'error', false); }, 0);
            return;
          }
          var text = url === null ? null : __fetchScript(url);
          if (text === null) { __addTimer(function () { __fireOn(s, 'error', false); }, 0); return; }
          dynEval(s, text, url, false);
          __addTimer(function () { __fireOn(s, 'load', false); }, 0);
          return;
        }
        dynEval(s, s.textContent, String(__URL), false);
      });
      d.readyState = 'interactive';
      __addTimer(function () { __finishImpl(); }, 0);
      return 1;
    };
    __frameMsgImpl = function (json, origin) {
      __addTimer(function () {
        var data = null;
        try { data = JSON.parse(String(json)); } catch (x) { return; }
        var ev = __trusted(new G.MessageEvent('message', {data: data, origin: String(origin)}));
        ev.source = pv;
        __dispatch(G, ev);
      }, 0);
    };
    // What the frame posted since, and its change count (the page writes its output again when it moved).
    // Its bridge carries plain requests only: the page asks the browser for pointer moves when the frame wants them.
    __frameTakeImpl = function () { return JSON.stringify([posted.splice(0), __mut, __wantMvSent ? 1 : 0]); };
    // The frame's body for the page's output: its markup without scripts, and its style sheets' texts.
    __frameOutImpl = function () {
      var d = __doc, css = [];
      eachEl(d, function (n) {
        if (n.localName === 'style') css.push(textOf(n));
        else if (isSheetLink(n)) {
          if (n._css === undefined) {
            var u = __abs(n._a.href), t = u === null ? null : __fetchScript(u);
            n._css = t === null ? ' ' : t;
          }
          css.push(n._css);
        }
      });
      var b = d.body, html = '';
      if (b) {
        var c = b.cloneNode(true), drop = [], orig = [], copy = [];
        // Elements with click listeners (or under one that delegates to them) carry the frame's own numbers.
        eachEl(b, function (n) { orig.push(n); });
        eachEl(c, function (n) { copy.push(n); });
        var inh0 = flags(d) | flags(G);
        for (var j = 0; j < orig.length && orig.length === copy.length; j++) {
          var o = orig[j], inh = inh0;
          for (var q = o._p; q && q !== d; q = q._p) inh |= flags(q);
          var ln0 = o.localName;
          if ((flags(o) & CLICK) || ((inh & CLICK) && (ln0 === 'button' || ln0 === 'a' || ln0 === 'img' ||
              ln0 === 'input' || ln0 === 'label' || o._a.role !== undefined)))
            copy[j]._a['data-kvfe'] = String(mark(o));
          if (bxOwn(o)) copy[j]._a['data-kvfb'] = String(o._bx);
        }
        eachEl(c, function (n) {
          var ln = n.localName;
          if (ln === 'script' || ln === 'template' || ln === 'style' ||
              (ln === 'input' && String(n._a.type || '').toLowerCase() === 'hidden')) drop.push(n);
          // The browser sends a page's fields back by id and name: the frame's must not be taken for the page's.
          else if (FRAMEFIELDS[ln]) { delete n._a.id; delete n._a.name; delete n._a.form; }
        });
        for (var i = 0; i < drop.length; i++) detach(drop[i]);
        html = serKids(c, 0);
      }
      return JSON.stringify([css.join('\n'), html, b && bxOwn(b) ? b._bx : 0]);
    };
  }

  // ---- page build
  var doc = mkDoc(true);
  __doc = doc;
  var cur0 = __cur;
  __cur = -2;
  buildDoc(doc, __H || '', true);
  __H = null;
  __SCR = null;
  __cur = cur0 === -2 ? -1 : cur0;
  doc._active = doc.body;
  mut();

  ownSetters(Element.prototype);
  ownSetters(HTMLElement.prototype);
  G.document = doc;
  G.Node = Node; G.EventTarget = EventTarget; G.CharacterData = CharacterData; G.Text = Text;
  G.Comment = Comment; G.DocumentType = DocumentType; G.DocumentFragment = DocumentFragment;
  G.Element = Element; G.HTMLElement = HTMLElement; G.Document = Document; G.HTMLDocument = Document;
  G.DOMException = DOMException; G.HTMLCollection = Array; G.NodeList = Array;
  G.HTMLFormControlsCollection = Array; G.HTMLOptionsCollection = Array;
  G.MutationObserver = MutationObserver; G.WebKitMutationObserver = MutationObserver;
  G.MutationRecord = MutationRecord;
  function XMLSerializer() {}
  methods(XMLSerializer.prototype, {serializeToString: function (n) { return ser(n, 0); }});
  G.XMLSerializer = XMLSerializer;
  G.DOMParser = DOMParser;
  G.DOMImplementation = DOMImplementation;
  // The window shares the nodes' listener methods.
  Object.setPrototypeOf(G, EventTarget.prototype);

  G.__OUTGAP = 1000;
  __dom = {out: outAll, wait: function () { return Math.max(0, outGap() - (__rnow() - __outT)) + 10; },
    mark: mark, ser: ser, serKids: serKids, parseInto: parseInto, parseFrag: parseFrag,
    dec: dec, adopt: adopt, detach: detach, remove: remove, mut: mut, mutA: mutA, mutN: mutN,
    flags: flags, tagList: tagList, after: function (i) {
      var t = __W[i];
      if (!t) return;
      __W[i] = '';
      var s = __S[i];
      if (!s || !s._p) return;
      // Scripts inside the written text write into buffers of their own.
      var cur = __cur;
      __cur = -1;
      try {
        var f = parseFrag(t, s._p.nodeType === 1 ? s._p.localName : null, true);
        adopt(s._p, f, s._p._c.indexOf(s));
      } finally {
        __cur = cur;
      }
    }};

  // ---- the window of a same-site frame: its name from the element, and a location of its own (read-only, of
  // the frame's address, with the page's origin above it)
  var fwNext = __hk.frameWin, fwDone = new WeakSet();
  function frameLocation(e) {
    var a = OP.call(e._a, e.localName === 'object' ? 'data' : 'src') ?
      String(e._a[e.localName === 'object' ? 'data' : 'src']).trim() : '';
    var url = a ? __abs(a) : null, parts = null, loc = Object.create(null);
    try { parts = url !== null ? new G.URL(url) : null; } catch (x) { parts = null; }
    if (!parts) { url = 'about:blank'; parts = new G.URL(url); }
    ['href', 'protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash', 'origin'].forEach(function (k) {
      Object.defineProperty(loc, k, {value: String(parts[k]), enumerable: true});
    });
    Object.defineProperty(loc, 'ancestorOrigins', {value: [__origin0], enumerable: true});
    ['assign', 'replace', 'reload'].forEach(function (k) {
      Object.defineProperty(loc, k, {value: function () {}, enumerable: true});
    });
    Object.defineProperty(loc, 'toString', {value: function () { return url; }});
    return Object.freeze(loc);
  }
  __hk.frameWin = function (x) {
    var w = fwNext ? fwNext(x) : null, e = x && x.nodeType === 9 ? x._fr : x;
    if (!w || fwDone.has(w) || Object.isFrozen(w)) return w;
    fwDone.add(w);
    Object.defineProperty(w, 'name', {value: OP.call(e._a, 'name') ? String(e._a.name) : '', writable: true,
      enumerable: true, configurable: true});
    var loc = null;
    Object.defineProperty(w, 'location', {get: function () { return loc || (loc = frameLocation(e)); },
      enumerable: true, configurable: true});
    return w;
  };
})(globalThis);

// ---- interface objects and the missing-API diagnostic
// Pages test for interfaces (navigator instanceof Navigator, X.prototype, the existence of WebGL, IndexedDB or
// SVG classes): each gets a constructor that refuses to construct, while the features themselves stay absent.
var iface = null, __missOn = null;
(function (G) {
  'use strict';
  var PLAIN = [Object.prototype, Array.prototype, null];
  iface = function (name, obj, parent) {
    var C = G[name];
    if (typeof C !== 'function') {
      C = {}[name] = function () { throw new TypeError('Illegal constructor'); };
      Object.defineProperty(C, 'name', {value: name, configurable: true});
      var P = typeof parent === 'string' ? G[parent] : parent;
      var own = obj && PLAIN.indexOf(Object.getPrototypeOf(obj)) < 0 ? Object.getPrototypeOf(obj) : null;
      // An object already made on a prototype of its own keeps it, so that it stays an instance.
      C.prototype = own || Object.create(typeof P === 'function' && P.prototype ? P.prototype : Object.prototype);
      Object.defineProperty(C.prototype, 'constructor', {value: C, writable: true, configurable: true});
      Object.defineProperty(C.prototype, Symbol.toStringTag, {value: name, configurable: true});
      Object.defineProperty(G, name, {value: C, writable: true, configurable: true});
    }
    if (obj && typeof obj === 'object' && PLAIN.indexOf(Object.getPrototypeOf(obj)) >= 0 && C.prototype)
      Object.setPrototypeOf(obj, C.prototype);
    return C;
  };
  var nav = G.navigator, perf = G.performance;
  [['Navigator', nav], ['Screen', G.screen], ['History', G.history], ['Performance', perf],
    ['Crypto', G.crypto], ['SubtleCrypto', G.crypto && G.crypto.subtle], ['VisualViewport', G.visualViewport],
    ['PluginArray', nav.plugins], ['MimeTypeArray', nav.mimeTypes], ['Permissions', nav.permissions],
    ['NetworkInformation', nav.connection], ['PerformanceTiming', perf.timing],
    ['PerformanceNavigation', perf.navigation], ['ScreenOrientation', G.screen.orientation],
    ['CustomElementRegistry', G.customElements]].forEach(function (d) { iface(d[0], d[1]); });
  ('CryptoKey BarProp External UserActivation Plugin MimeType PermissionStatus PerformanceEntry PerformanceMark ' +
    'PerformanceMeasure PerformanceResourceTiming PerformanceNavigationTiming PerformancePaintTiming ' +
    'PerformanceObserverEntryList Location Selection StyleSheet StyleSheetList MediaList MediaQueryList ' +
    'ResizeObserverEntry ResizeObserverSize IdleDeadline ValidityState DOMStringMap DOMStringList NamedNodeMap Attr ' +
    'DOMImplementation XMLDocument XMLHttpRequestEventTarget XMLHttpRequestUpload AbortSignal TimeRanges MediaError ' +
    'TextMetrics CanvasPattern Gamepad CSSRule CSSRuleList CSSStyleRule CSSMediaRule CSSStyleDeclaration TreeWalker ' +
    'NodeIterator AbstractRange StaticRange DOMRectList ReadableStreamDefaultController ReadableStreamDefaultReader ' +
    'ReadableStreamBYOBReader ReadableByteStreamController ReadableStreamBYOBRequest WritableStreamDefaultWriter ' +
    'WritableStreamDefaultController TransformStreamDefaultController').split(' ').forEach(function (n) { iface(n); });
  // Classes only: existence tests see them, the features stay absent (no WebGL context, no IndexedDB).
  var WEBGL_OBJ = new RegExp('^WebGL(Buffer|Framebuffer|Program|Query|Renderbuffer|Sampler|Shader|Sync|Texture|' +
    'TransformFeedback|VertexArrayObject)$');
  ('IDBRequest WebGLObject CDATASection CSSConditionRule CSSContainerRule CSSCounterStyleRule ' +
    'CSSFontFaceRule CSSFontFeatureValuesRule CSSFontPaletteValuesRule CSSFunctionRule CSSGroupingRule ' +
    'CSSImportRule CSSKeyframeRule CSSKeyframesRule CSSLayerBlockRule CSSLayerStatementRule ' +
    'CSSMarginRule CSSNamespaceRule CSSPageRule CSSPositionTryRule CSSPropertyRule CSSScopeRule ' +
    'CSSStartingStyleRule CSSSupportsRule CSSViewTransitionRule DOMMatrix DOMMatrixReadOnly DOMQuad ' +
    'ElementInternals HTMLAllCollection HTMLDListElement HTMLDirectoryElement HTMLFontElement ' +
    'HTMLFrameSetElement HTMLMarqueeElement HTMLMenuElement HTMLParamElement HTMLTableCaptionElement ' +
    'HTMLTableColElement IDBCursor IDBCursorWithValue IDBDatabase IDBFactory IDBIndex IDBKeyRange ' +
    'IDBObjectStore IDBOpenDBRequest IDBRecord IDBTransaction IDBVersionChangeEvent ImageBitmap ' +
    'ProcessingInstruction RadioNodeList SVGAElement SVGAngle SVGAnimateElement SVGAnimateMotionElement ' +
    'SVGAnimateTransformElement SVGAnimatedAngle SVGAnimatedBoolean SVGAnimatedEnumeration ' +
    'SVGAnimatedInteger SVGAnimatedLength SVGAnimatedLengthList SVGAnimatedNumber SVGAnimatedNumberList ' +
    'SVGAnimatedPreserveAspectRatio SVGAnimatedRect SVGAnimatedString SVGAnimatedTransformList ' +
    'SVGAnimationElement SVGCircleElement SVGClipPathElement SVGComponentTransferFunctionElement ' +
    'SVGDefsElement SVGDescElement SVGEllipseElement SVGFEBlendElement SVGFEColorMatrixElement ' +
    'SVGFEComponentTransferElement SVGFECompositeElement SVGFEConvolveMatrixElement ' +
    'SVGFEDiffuseLightingElement SVGFEDisplacementMapElement SVGFEDistantLightElement ' +
    'SVGFEDropShadowElement SVGFEFloodElement SVGFEFuncAElement SVGFEFuncBElement SVGFEFuncGElement ' +
    'SVGFEFuncRElement SVGFEGaussianBlurElement SVGFEImageElement SVGFEMergeElement ' +
    'SVGFEMergeNodeElement SVGFEMorphologyElement SVGFEOffsetElement SVGFEPointLightElement ' +
    'SVGFESpecularLightingElement SVGFESpotLightElement SVGFETileElement SVGFETurbulenceElement ' +
    'SVGFilterElement SVGForeignObjectElement SVGGElement SVGGeometryElement SVGGradientElement ' +
    'SVGGraphicsElement SVGImageElement SVGLength SVGLengthList SVGLineElement SVGLinearGradientElement ' +
    'SVGMPathElement SVGMarkerElement SVGMaskElement SVGMatrix SVGMetadataElement SVGNumber ' +
    'SVGNumberList SVGPathElement SVGPatternElement SVGPoint SVGPointList SVGPolygonElement ' +
    'SVGPolylineElement SVGPreserveAspectRatio SVGRadialGradientElement SVGRect SVGRectElement ' +
    'SVGScriptElement SVGSetElement SVGStopElement SVGStringList SVGStyleElement SVGSwitchElement ' +
    'SVGSymbolElement SVGTSpanElement SVGTextContentElement SVGTextElement SVGTextPathElement ' +
    'SVGTextPositioningElement SVGTitleElement SVGTransform SVGTransformList SVGUnitTypes SVGUseElement ' +
    'SVGViewElement TextTrack TextTrackCue TextTrackCueList TextTrackList Touch TouchList VTTCue ' +
    'WebGL2RenderingContext WebGLActiveInfo WebGLBuffer WebGLContextEvent WebGLFramebuffer WebGLProgram ' +
    'WebGLQuery WebGLRenderbuffer WebGLRenderingContext WebGLSampler WebGLShader ' +
    'WebGLShaderPrecisionFormat WebGLSync WebGLTexture WebGLTransformFeedback WebGLUniformLocation ' +
    'WebGLVertexArrayObject').split(' ').forEach(function (n) {
    iface(n, null, /^CSS.*Rule$/.test(n) ? 'CSSRule' : n === 'IDBOpenDBRequest' ? 'IDBRequest' :
      WEBGL_OBJ.test(n) ? 'WebGLObject' : null);
  });

  // With diagnostics on, a logging proxy at the end of the main objects' prototype chains names every absent
  // property a page asks for, once per owner and name.
  __missOn = function () {
    if (typeof __dbgMiss === 'undefined' || !__dbgMiss || typeof Proxy !== 'function' || typeof __dbg !== 'function')
      return;
    var seen = new Set(), done = new Map(), NAME = /^[A-Za-z_$]/;
    function say(line) {
      if (seen.has(line)) return;
      seen.add(line);
      try { __dbg(line); } catch (e) { /* the log is best effort */ }
    }
    function ownerOf(r) {
      if (r === G) return 'window';
      try {
        var c = r && r.constructor, n = c && c.name;
        return typeof n === 'string' && n ? n : '?';
      } catch (e) { return '?'; }
    }
    function install(o, owner) {
      if (!o || (typeof o !== 'object' && typeof o !== 'function')) return;
      var p = o, up;
      for (;;) {
        up = Object.getPrototypeOf(p);
        if (up === null || up === Object.prototype || up === Function.prototype) break;
        p = up;
      }
      if (up === null || done.has(p)) return;
      var base = up;
      var px = new Proxy(Object.create(base), {
        get: function (t, k, r) {
          if (typeof k === 'string' && !(k in base) && NAME.test(k)) say('BRAK ' + ownerOf(r) + '.' + k);
          return Reflect.get(base, k, r);
        },
        has: function (t, k) {
          if (k in base) return true;
          if (typeof k === 'string' && NAME.test(k)) say('BRAK (typeof/in) ' + owner + '.' + k);
          return false;
        }
      });
      try { Object.setPrototypeOf(p, px); done.set(p, px); } catch (e) { /* a fixed prototype: left out */ }
    }
    var list = [[G, 'window'], [G.navigator], [G.screen], [G.performance], [G.crypto], [G.history], [G.location],
      [G.localStorage], [G.document], [G.Event && G.Event.prototype, 'Event']];
    for (var i = 0; i < list.length; i++) {
      var o = list[i][0];
      install(o, list[i][1] || ownerOf(o));
    }
  };
})(globalThis);

function __out(force) { return __dom.out(force); }
function __outPending() { return __outmut !== __mut; }
function __outWait() { return __dom.wait(); }
function __liveMark() { __fromLive = 1; }
function __after(i) { __dom.after(i); }
function __fire(i, fields, kind) { return __fireImpl(i, fields, kind); }
function __finish() { return __finishImpl(); }

// Last of all, so that the built-in script itself is never counted as a page asking.
__missOn();
