// Time per 100 KB for lightningcss parsing the same sheets as bench/engine_css_parse.cpp (the peer of the
// engine's benchmark): node tests/engine/node/bench_lightningcss.cjs
const fs = require('fs');
const { transform } = require('lightningcss');
for (const f of ['/usr/share/javascript/bootstrap5/css/bootstrap.css',
                 '/usr/share/javascript/bootstrap5/css/bootstrap.min.css',
                 require('path').join(__dirname, '../../fixtures/engine/tailwind4.css')]) {
  const code = fs.readFileSync(f);
  for (let i = 0; i < 20; i++) transform({ filename: f, code, minify: false });
  const n = 200;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < n; i++) transform({ filename: f, code, minify: false, sourceMap: false });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6 / n;
  console.log(`${f}: ${ms.toFixed(3)} ms per parse, ${(ms / (code.length / 102400)).toFixed(3)} ms per 100 KB`);
}
