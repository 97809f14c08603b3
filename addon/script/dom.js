// The document model: node records and the tree primitives every interface goes through, the forgiving HTML
// tree builder that makes the page's tree from its marked source, and the serialiser that gives the browser its
// HTML back with the markers it reads events and fields by.
var __N = [], __S = [], __DT = '', __cmut = 1, __tix = null, __ids = null, __gen = 0, __DUid = {}, __DUn = 0;
// __hk: what later parts of the model hook into tree changes (ranges, iterators, custom elements, frames).
var __hk = {}, __outT = 0, __fromLive = 0, __vis = {}, __doc = null, __dom = null;
var __moN = 0, __moQ = [], __moF = 0, __moT = 0, __moC = 0;
var __fireImpl = null, __finishImpl = null, __parseXML = null;
(function (G) {
  'use strict';
  var OP = Object.prototype.hasOwnProperty;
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
  function mkEl(name) { return new ElN(name); }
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
  function clone(n, deep) {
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
      if (n._tc) { r._tc = clone(n._tc, true); }
    } else if (t === 11) r = mkFrag();
    else return null;
    if (deep && n._c) {
      // Iterative copy so that deep trees clone as well as shallow ones.
      var st = [[n, r]];
      while (st.length) {
        var pr = st.pop(), src = pr[0]._c, dst = pr[1];
        if (!src) continue;
        for (var i = 0; i < src.length; i++) {
          var c = clone(src[i], false);
          if (!c) continue;
          rawAppend(dst, c);
          if (src[i]._c && src[i]._c.length) st.push([src[i], c]);
        }
      }
    }
    if (t === 1 && __hk.upgrade) __hk.upgrade(r);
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
    replaceKids(this, parseFrag(v === null ? '' : String(v), this.localName, false));
  });
  def(Element.prototype, 'outerHTML', function () { return ser(this, 0); }, function (v) {
    var p = this._p;
    if (!p) return;
    if (p.nodeType === 9) throw fail('NoModificationAllowedError');
    var f = parseFrag(String(v), p.nodeType === 1 ? p.localName : 'body', false);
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
      if (root === d) return l.slice();
      var r = [];
      for (var i = 0; i < l.length; i++) if (l[i] !== root && contains(root, l[i])) r.push(l[i]);
      return r;
    }
    l = [];
    eachEl(root, function (e) { if (e !== root && (t === '*' || e.localName === t)) l.push(e); });
    return l;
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
    eachEl(d, function (e) { var v = e._a.id; if (v !== undefined && !m.has(v)) m.set(v, e); });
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
    var st = [root], top = root, fd = 0, len = s.length, pos = 0;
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
          var ge = s.indexOf('>', lt + 2);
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
      if (name === 'script' && (noRun || __cur === -2)) el._run = 1;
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
  }
  function unmark(t) { return t.replace(/\x01a\x02/g, '\x01').replace(/\x01b\x02/g, '\x02'); }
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
    el._run = 1;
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
    while (st.length) {
      var n = st.pop();
      if (n.end !== undefined) {
        out.push(n.end);
        if (ctx) ctx.inh = n.inh;
        continue;
      }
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
      var m = marking(n, ctx), a = n._a;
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
      pushKids(st, n);
    }
    return out.join('');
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
    if (e._sr) extra = ' data-kvsr="' + e._sr + '"' + extra;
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
    try { __geval(code); } catch (e) { __err(e); }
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
    var t = __perfNow() - sum, sy = __hk.scrollY ? __hk.scrollY() : 0;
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
      one(el, 'pointermove', G.PointerEvent, true, null);
      one(el, 'mousemove', G.MouseEvent, true, null);
    }
  }
  __fireImpl = function (i, fields, kind) {
    if (i !== 999998) __uact = 1;
    __clearStep();
    __fromLive = 0;
    __pump('bxPull');
    var st = {path: null, pt: null, ch: []};
    applyFields(fields, st);
    if (st.path) moves(st.path);
    if (i === 999998) { __tstart(); return __msgs(); }
    var el = __N[i];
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
      if (h) { try { h.call(G, ev); } catch (e) { __err(e); } }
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
      adjacent(this, p, parseFrag(String(t), ctx, false));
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
    var want = String(c).split(/[ \t\n\f\r]+/).filter(Boolean), r = [];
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
  mkEl = function (name) { var T = tagCtor[name]; return T ? new T() : new ElN(name); };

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
      case 11: return 'DocumentFragment';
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
      var C = {}[name] = function () { illegal(); };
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
    if (__cur >= 0) return __S[__cur] || null;
    return __hk.dynScript ? __hk.dynScript() : null;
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
    importNode: function (n, deep) { return clone(need(n), !!deep); },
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
      if (__cur >= 0) __W[__cur] = (__W[__cur] || '') + t;
      else if (__hk.dynWrite) __hk.dynWrite(t);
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
})(globalThis);

function __out(force) { return __dom.out(force); }
function __outPending() { return __outmut !== __mut; }
function __outWait() { return __dom.wait(); }
function __liveMark() { __fromLive = 1; }
function __after(i) { __dom.after(i); }
function __fire(i, fields, kind) { return __fireImpl(i, fields, kind); }
function __finish() { return __finishImpl(); }
