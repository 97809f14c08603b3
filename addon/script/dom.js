// Stand-in document: document.write, document.cookie, and the page given back as its marked HTML with the
// scripts' markers taken out, the written text before the end of the body, and the page's own bytes 1 and 2
// restored.
(function (G) {
  'use strict';
  G.document = {
    write: function (s) { __W.push(String(s)); __mut++; },
    addEventListener: G.addEventListener
  };
  Object.defineProperty(G.document, 'cookie', {
    get: function () { return __CK; },
    set: function (v) { __SC.push(String(v)); }
  });
})(globalThis);

function __out(page) {
  if (!page && __mut === __outmut) return null;
  __outmut = __mut;
  var h = __H.replace(/\x01\d+\x02/g, '');
  var w = __W.join('');
  var at = h.search(/<\/body/i);
  h = at < 0 ? h + w : h.slice(0, at) + w + h.slice(at);
  return h.replace(/\x01a\x02/g, '\x01').replace(/\x01b\x02/g, '\x02');
}
