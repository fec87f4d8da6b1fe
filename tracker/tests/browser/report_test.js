// Opens pelto's HTML report in headless Chromium, with the chart library's loader answered by a
// stub that records what the page asks of it, and checks that the page hands the library exactly
// the timelines and bar charts of its data file.
//
//   node report_test.js PATH-TO-PELTO
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const pelto = process.argv[2];
const LOADER = 'https://www.gstatic.com/charts/loader.js';
const STUB = fs.readFileSync(path.join(__dirname, 'stub_charts.js'), 'utf8');

const DESCRIPTIONS = [
  'This is a coarse-grained timeline of all the applications you use over the course of the ' +
    'day. Every bar represents an application.',
  'This is a fine-grained timeline of all the applications you use over the course of the ' +
    'day. Every bar represents a distinct window.',
];
const TIMELINE_COLUMNS = [
  { type: 'string', id: 'Status' },
  { type: 'string', id: 'Name' },
  { type: 'date', id: 'Start' },
  { type: 'date', id: 'End' },
];
const CHARTS = [
  ['Active', 'active'],
  ['Visible', 'visible'],
  ['All', 'open'],
];

function barOptions(which) {
  return {
    chart: { title: `Top 30 ${which} applications by time (multiplied by window count)` },
    legend: { position: 'none' },
    hAxis: { title: 'Samples', minValue: 0 },
    vAxis: { title: 'App' },
    bars: 'horizontal',
    height: 600,
  };
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir || '.', name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this directory
    }
  }
  throw new Error(`${name} is not on PATH (./setup installs it)`);
}

let work;
let server;
let origin;
let context;
const pages = new Map(); // served path -> page text

before(async () => {
  assert.ok(pelto, 'usage: node report_test.js PATH-TO-PELTO');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'pelto-report-'));
  server = http.createServer((request, response) => {
    const body = pages.get(request.url);
    response.writeHead(body === undefined ? 404 : 200, { 'Content-Type': 'text/html' });
    response.end(body === undefined ? 'not found' : body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: findOnPath('chromium'),
    headless: true,
    // Chromium's sandbox cannot run as root; elsewhere keep it.
    chromiumSandbox: process.getuid() !== 0,
    timezoneId: 'UTC',
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (context) await context.close();
  if (server) server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Runs `pelto show -i DATA -w stats` on `stream` and returns the page text.
function report(name, stream) {
  const data = path.join(work, `${name}.json`);
  fs.writeFileSync(data, JSON.stringify(stream) + '\n');
  const run = spawnSync(pelto, ['show', '-i', data, '-w', 'stats'], {
    env: { PATH: process.env.PATH, TZ: 'UTC' },
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.equal(run.error, undefined);
  assert.equal(run.stderr, '');
  assert.equal(run.status, 0);
  return run.stdout;
}

// Loads `html` and waits until the stub has run every callback the page registered.
async function open(name, html) {
  pages.set(`/${name}.html`, html);
  const page = await context.newPage();
  const problems = [];
  const requested = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  // Nothing leaves the machine: the loader gets the stub, everything else but the page fails.
  await page.route('**/*', (route) => {
    const url = route.request().url();
    requested.push(url);
    if (url === LOADER) return route.fulfill({ contentType: 'text/javascript', body: STUB });
    if (url.startsWith(origin + '/')) return route.continue();
    return route.abort();
  });
  await page.goto(`${origin}/${name}.html`);
  await page.waitForFunction(() => window.__charts && window.__charts.done, null, { timeout: 20000 });
  const charts = await page.evaluate(() => window.__charts);
  const dom = await page.evaluate(() => {
    const description = document.querySelector('.description');
    const style = description && getComputedStyle(description);
    return {
      charset: document.characterSet,
      scripts: document.scripts.length,
      head: [...document.head.children].map((e) => e.tagName.toLowerCase()),
      body: [...document.body.children].map((e) => ({
        tag: e.tagName.toLowerCase(),
        id: e.id,
        className: e.className,
        style: e.getAttribute('style'),
        text: e.textContent,
      })),
      descriptionStyle: style && {
        fontFamily: style.fontFamily,
        fontSize: style.fontSize,
        padding: [style.paddingTop, style.paddingRight, style.paddingBottom, style.paddingLeft],
        color: style.color,
      },
      broken: window.__broken,
    };
  });
  await page.close();
  return { charts, dom, problems, requested };
}

// The body the page always has: two descriptions, two timeline areas, three chart areas.
function expectedBody() {
  const area = (id, style = null) => ({ tag: 'div', id, className: '', style, text: '' });
  const rule = { tag: 'hr', id: '', className: '', style: null, text: '' };
  const description = (text) => ({ tag: 'div', id: '', className: 'description', style: null, text });
  return [
    description(DESCRIPTIONS[0]), area('timeline_coarse', 'min-height: 500px;'), rule,
    description(DESCRIPTIONS[1]), area('timeline_fine', 'min-height: 500px;'), rule,
    area('bar_chart_Active'), rule, area('bar_chart_Visible'), rule, area('bar_chart_All'), rule,
  ];
}

function checkPage(result, scripts) {
  assert.deepEqual(result.problems, []);
  assert.deepEqual(result.charts.errors, []);
  assert.deepEqual(result.requested.filter((url) => !url.startsWith(origin + '/')), [LOADER]);
  assert.deepEqual(result.charts.loads,
                   [['current', { packages: ['corechart', 'bar', 'timeline'] }]]);
  assert.equal(result.dom.charset, 'UTF-8');
  assert.equal(result.dom.scripts, scripts);
  assert.deepEqual(result.dom.head, ['meta', 'style', ...Array(scripts).fill('script')]);
  assert.deepEqual(result.dom.body, expectedBody());
  assert.deepEqual(result.dom.descriptionStyle, {
    fontFamily: 'Roboto',
    fontSize: '16px',
    padding: ['16px', '0px', '16px', '0px'],
    color: 'rgb(117, 117, 117)',
  });
  assert.equal(result.dom.broken, undefined);
}

function timelineDraw(element, rows) {
  return {
    kind: 'Timeline',
    element,
    columns: TIMELINE_COLUMNS,
    rows,
    options: { timeline: { showRowLabels: true } },
  };
}

// Bars with equal counts may come in any order; everything else is exact.
function checkBars(draw, id, which, bars) {
  assert.equal(draw.kind, 'Bar');
  assert.equal(draw.element, `bar_chart_${id}`);
  assert.deepEqual(draw.header, ['Application', 'Number of samples']);
  assert.deepEqual(draw.options, barOptions(which));
  const counts = draw.rows.map((row) => row[1]);
  assert.deepEqual(counts, [...counts].sort((a, b) => b - a), `${id} bars by descending count`);
  const byCount = (a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
  assert.deepEqual([...draw.rows].sort(byCount), [...bars].sort(byCount), `${id} bars`);
}

// Window titles that would break a page that pasted them in unescaped.
const N1 = 'say "hi" - Editor';
const N2 = 'C:\\dir\\file.txt - Editor';
const N3 = '</script><script>window.__broken = 1</script> - Browser & Co';
const N4 = 'a < b && c > d';
const N5 = 'line\u2028sep\u2029para\nbreak\ttab - Term "Q" \\ ';
const TERM = 'Term "Q" \\';

// Four samples a minute apart, written in a zone three hours east of UTC: the page shows the
// data file's own wall-clock times, whatever the zone of pelto or of the browser.
const times = ['09:05:07', '09:06:07', '09:07:07', '09:08:07'].map((t) => `2016-03-03T${t}.5+03:00`);
const at = (i) => ({ date: [2016, 2, 3, 9, 5 + i, 7, 0] });
const win = (ID, Name) => ({ ID, Desktop: 0, Name });
const hostile = {
  Snapshots: [
    { Time: times[0], Windows: [win(1, N1), win(2, N2), win(3, N3), win(4, N4)], Active: 1, Visible: [1, 3, 99] },
    { Time: times[1], Windows: [win(1, N1), win(2, N2), win(3, N3), win(4, N4), win(5, N5)], Active: 3, Visible: [3, 5] },
    { Time: times[2], Windows: [win(1, N1), win(3, N3), win(5, N5)], Active: 3, Visible: [3, 5] },
    { Time: times[3], Windows: [win(1, N1), win(5, N5)], Active: 42, Visible: [5, 1] },
  ],
};

test('the report hands the chart library the timelines and bars of its data file', async () => {
  const result = await open('hostile', report('hostile', hostile));
  checkPage(result, 7);
  assert.deepEqual(result.charts.callbacks, ['drawChartCoarse', 'drawBarChartActive',
    'drawBarChartVisible', 'drawBarChartAll', 'drawChartFine']);
  const [coarse, active, visible, all, fine] = result.charts.draws;
  assert.equal(result.charts.draws.length, 5);

  const range = (row, label, start, end) => [row, label, at(start), at(end)];
  assert.deepEqual(coarse, timelineDraw('timeline_coarse', [
    range('Active', 'Editor', 0, 1),
    range('Active', 'Browser & Co', 1, 2),
    range('Visible', 'Editor', 0, 1),
    range('Visible', 'Browser & Co', 0, 3),
    range('Visible', '', 0, 1),
    range('Visible', TERM, 1, 3),
    range('Visible', 'Editor', 3, 3),
    // Two windows of one application, both new in the first sample: only the second goes on.
    range('All', 'Editor', 0, 0),
    range('All', 'Editor', 0, 3),
    range('All', 'Browser & Co', 0, 3),
    range('All', N4, 0, 2),
    range('All', TERM, 1, 3),
  ]));
  assert.deepEqual(fine, timelineDraw('timeline_fine', [
    range('Active', N1, 0, 1),
    range('Active', N3, 1, 2),
    range('Visible', N1, 0, 1),
    range('Visible', N3, 0, 3),
    range('Visible', '', 0, 1),
    range('Visible', N5, 1, 3),
    range('Visible', N1, 3, 3),
    range('All', N1, 0, 3),
    range('All', N2, 0, 2),
    range('All', N3, 0, 3),
    range('All', N4, 0, 2),
    range('All', N5, 1, 3),
  ]));
  checkBars(active, 'Active', 'active', [['Browser & Co', 2], ['Editor', 1]]);
  checkBars(visible, 'Visible', 'visible',
            [['Browser & Co', 3], [TERM, 3], ['Editor', 2], ['(nil)', 1]]);
  checkBars(all, 'All', 'open', [['Editor', 6], ['Browser & Co', 3], [TERM, 3], [N4, 2]]);
});

test('a stream without snapshots leaves the timelines out and the charts empty', async () => {
  for (const [name, stream] of [['null', { Snapshots: null }], ['empty', { Snapshots: [] }]]) {
    const result = await open(name, report(name, stream));
    checkPage(result, 5);
    assert.deepEqual(result.charts.callbacks,
                     ['drawBarChartActive', 'drawBarChartVisible', 'drawBarChartAll']);
    assert.equal(result.charts.draws.length, 3);
    result.charts.draws.forEach((draw, i) => checkBars(draw, CHARTS[i][0], CHARTS[i][1], []));
  }
});

test('a chart shows the thirty labels with the most samples', async () => {
  // Application k has k windows in one sample: 35 labels with counts 1 to 35.
  const windows = [];
  for (let k = 1; k <= 35; k++) {
    for (let j = 0; j < k; j++) windows.push(win(1000 * k + j, `w${j} - app${k}`));
  }
  const stream = { Snapshots: [{ Time: times[0], Windows: windows, Active: 1001, Visible: null }] };
  const result = await open('crowded', report('crowded', stream));
  checkPage(result, 7);
  const all = result.charts.draws.find((draw) => draw.element === 'bar_chart_All');
  const top = [];
  for (let k = 35; k > 5; k--) top.push([`app${k}`, k]);
  checkBars(all, 'All', 'open', top);
});
