// A stand-in for the hosted chart library, served in place of its loader. It draws nothing: it
// records what the page's scripts ask of it in window.__charts, and refuses calls the real
// library would not take (unknown packages, cells of the wrong type, charts used before their
// package has loaded, containers that are not in the document).
(function () {
  'use strict';

  const record = { loads: [], callbacks: [], draws: [], errors: [], done: false };
  window.__charts = record;

  function fail(message) {
    record.errors.push(message);
    throw new Error('stub charts: ' + message);
  }

  // Values as plain data the test can compare; a Date as its local calendar fields.
  function plain(value) {
    if (value instanceof Date) {
      return {
        date: [value.getFullYear(), value.getMonth(), value.getDate(), value.getHours(),
               value.getMinutes(), value.getSeconds(), value.getMilliseconds()],
      };
    }
    if (Array.isArray(value)) return value.map(plain);
    if (value !== null && typeof value === 'object') {
      const out = {};
      for (const key of Object.keys(value)) out[key] = plain(value[key]);
      return out;
    }
    return value;
  }

  function checkCell(type, cell, where) {
    const ok = type === 'string' ? typeof cell === 'string'
      : type === 'number' ? typeof cell === 'number' && Number.isFinite(cell)
      : type === 'date' ? cell instanceof Date && !Number.isNaN(cell.getTime())
      : false;
    if (!ok) fail(where + ': ' + JSON.stringify(cell) + ' is not a ' + type);
  }

  class DataTable {
    constructor() {
      this.columns = [];
      this.rows = [];
    }
    addColumn(spec) {
      if (spec === null || typeof spec !== 'object' || !['string', 'number', 'date'].includes(spec.type))
        fail('addColumn needs {type, id}: ' + JSON.stringify(spec));
      if (this.rows.length > 0) fail('addColumn after rows');
      this.columns.push(Object.assign({}, spec));
    }
    addRow(row) {
      if (!Array.isArray(row) || row.length !== this.columns.length)
        fail('row of ' + this.columns.length + ' cells expected: ' + JSON.stringify(row));
      row.forEach((cell, i) => checkCell(this.columns[i].type, cell, 'row ' + this.rows.length));
      this.rows.push(row);
    }
    addRows(rows) {
      if (!Array.isArray(rows)) fail('addRows needs an array');
      for (const row of rows) this.addRow(row);
    }
  }

  function arrayToDataTable(array) {
    if (!Array.isArray(array) || array.length === 0 || !Array.isArray(array[0]))
      fail('arrayToDataTable needs a header row');
    const header = array[0];
    header.forEach((label) => checkCell('string', label, 'header'));
    const table = new DataTable();
    table.header = header.slice();
    // Column types follow the first data row, as the real converter infers them.
    const first = array[1] || [];
    header.forEach((label, i) => {
      table.columns.push({ label, type: typeof first[i] === 'number' ? 'number' : 'string' });
    });
    array.slice(1).forEach((row) => table.addRow(row));
    return table;
  }

  function chartClass(kind) {
    return class {
      constructor(container) {
        if (!(container instanceof Element) || !document.body.contains(container))
          fail(kind + ' needs a container element in the document');
        this.container = container;
      }
      draw(table, options) {
        if (!(table instanceof DataTable)) fail(kind + '.draw needs a data table');
        const drawn = {
          kind,
          element: this.container.id,
          columns: plain(table.columns),
          rows: plain(table.rows),
          options: plain(options),
        };
        if (table.header) drawn.header = table.header;
        record.draws.push(drawn);
      }
    };
  }

  const known = ['corechart', 'bar', 'timeline'];
  const waiting = [];
  let ready = false;

  function run(callback) {
    record.callbacks.push(callback.name);
    callback();
  }

  function becomeReady(packages) {
    const visualization = { DataTable, arrayToDataTable };
    if (packages.includes('timeline')) visualization.Timeline = chartClass('Timeline');
    window.google.visualization = visualization;
    if (packages.includes('bar')) window.google.charts.Bar = chartClass('Bar');
    ready = true;
    try {
      while (waiting.length > 0) run(waiting.shift());
    } finally {
      record.done = true;
    }
  }

  window.google = {
    charts: {
      load(version, settings) {
        record.loads.push(plain([version, settings]));
        if (record.loads.length > 1) fail('load called twice');
        if (version !== 'current') fail('unknown version ' + version);
        const packages = (settings && settings.packages) || [];
        for (const name of packages) {
          if (!known.includes(name)) fail('unknown package ' + name);
        }
        // Like the real loader: callbacks run once the packages and the document are ready.
        const start = () => setTimeout(() => becomeReady(packages), 0);
        if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
        else start();
      },
      setOnLoadCallback(callback) {
        if (typeof callback !== 'function') fail('setOnLoadCallback needs a function');
        if (ready) setTimeout(() => run(callback), 0);
        else waiting.push(callback);
      },
    },
  };
})();
