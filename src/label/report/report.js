// The report's page: reads the concepts embedded in #report-data and draws
// the summary, the pictures, the table and the detail view. Every label
// reaches the page through textContent or an attribute, never as markup.
// The view's state (sort, order, search, dimension, page, open concept)
// lives in the URL fragment, so a view can be bookmarked.
(function () {
  'use strict';

  const data = JSON.parse(document.getElementById('report-data').textContent);
  const KEYS = ['users', 'tags', 'resources', 'values'];
  const SVG = 'http://www.w3.org/2000/svg';
  const names = data.names;
  const labels = data.labels;
  const count = data.sizes.length / 4;
  const hasNoise = Array.isArray(data.noise);

  // The members of set k of the concept at position i are the places in
  // labels[k] held by members[start(i, k)] to members[start(i, k + 1) - 1].
  const members = Int32Array.from(data.members);
  const starts = new Uint32Array(4 * count + 1);
  const start = (i, k) => starts[4 * i + k];
  const membersOf = (i, k) => members.subarray(starts[4 * i + k], starts[4 * i + k + 1]);

  // Measures of every concept, indexed by position.
  const ids = new Float64Array(count);
  const sizes = KEYS.map(() => new Uint32Array(count));
  const area = new Float64Array(count);
  for (let i = 0, at = 0; i < count; ++i) {
    ids[i] = data.ids ? data.ids[i] : i + 1;
    let product = 1;
    for (let k = 0; k < 4; ++k) {
      const size = data.sizes[4 * i + k];
      starts[4 * i + k] = at;
      at += size;
      sizes[k][i] = size;
      product *= size;
    }
    starts[4 * i + 4] = at;
    area[i] = product;
  }
  let idsAscending = true;
  for (let i = 1; i < count && idsAscending; ++i) idsAscending = ids[i - 1] < ids[i];
  const noise = hasNoise ? Float64Array.from(data.noise, (v) => (v === null ? NaN : v)) : null;

  // The fourth dimension is ordered when all its labels are numbers or all
  // are buckets of one grain of time: then rank[label] is its place in order.
  const TIME_FORMS = [/^\d{4}$/, /^\d{4}-\d{2}$/, /^\d{4}-W\d{2}$/, /^\d{4}-\d{2}-\d{2}$/,
    /^\d{4}-\d{2}-\d{2}T\d{2}$/];
  const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
  const valueOrder = (function () {
    const values = labels[3];
    if (values.length === 0) return null;
    const order = values.map((_, i) => i);
    if (values.every((v) => NUMBER.test(v))) {
      order.sort((a, b) => Number(values[a]) - Number(values[b]) || a - b);
    } else if (TIME_FORMS.some((form) => values.every((v) => form.test(v)))) {
      order.sort((a, b) => (values[a] < values[b] ? -1 : values[a] > values[b] ? 1 : 0));
    } else {
      return null;
    }
    const rank = new Uint32Array(values.length);
    order.forEach((label, place) => { rank[label] = place; });
    return { order, rank };
  })();

  // Lower-case labels, made once, for the search.
  let lowered = null;

  // The view's state and its fragment form.
  const SORTS = ['id', 'area'].concat(KEYS, hasNoise ? ['noise'] : []);
  const state = { sort: 'id', order: 'asc', q: '', dim: 'all', page: 1, size: 50, concept: null };
  const defaultOrder = (sort) => (sort === 'id' ? 'asc' : 'desc');

  function readFragment() {
    const params = new URLSearchParams(location.hash.replace(/^#/, ''));
    const sort = params.get('sort');
    state.sort = SORTS.includes(sort) ? sort : 'id';
    const order = params.get('order');
    state.order = order === 'asc' || order === 'desc' ? order : defaultOrder(state.sort);
    state.q = params.get('q') || '';
    const dim = params.get('dim');
    state.dim = KEYS.includes(dim) ? dim : 'all';
    const page = parseInt(params.get('page') || '1', 10);
    state.page = page >= 1 ? page : 1;
    const size = parseInt(params.get('rows') || '50', 10);
    state.size = [25, 50, 100, 500].includes(size) ? size : 50;
    const concept = params.get('concept');
    state.concept = concept !== null && concept !== '' ? Number(concept) : null;
  }

  function writeFragment() {
    const params = new URLSearchParams();
    if (state.sort !== 'id') params.set('sort', state.sort);
    if (state.order !== defaultOrder(state.sort)) params.set('order', state.order);
    if (state.q) params.set('q', state.q);
    if (state.dim !== 'all') params.set('dim', state.dim);
    if (state.page > 1) params.set('page', String(state.page));
    if (state.size !== 50) params.set('rows', String(state.size));
    if (state.concept !== null) params.set('concept', String(state.concept));
    const text = params.toString();
    if (location.hash.replace(/^#/, '') !== text) {
      // A page without a URL of its own (a frame's srcdoc, as a notebook
      // shows it) may not change its URL: the view then lives on unkept.
      try {
        history.replaceState(null, '', text ? '#' + text : location.pathname + location.search);
      } catch (error) {
        if (!(error instanceof DOMException)) throw error;
      }
    }
  }

  // The positions of the concepts that match the search, in the chosen order.
  let view = new Int32Array(0);
  let viewKey = null;

  function computeView() {
    const key = [state.q, state.dim, state.sort, state.order].join('\u0000');
    if (key === viewKey) return false;
    viewKey = key;
    const q = state.q.toLowerCase();
    let kept;
    if (!q) {
      kept = new Int32Array(count);
      for (let i = 0; i < count; ++i) kept[i] = i;
    } else {
      if (lowered === null) lowered = labels.map((list) => list.map((l) => l.toLowerCase()));
      const dims = state.dim === 'all' ? [0, 1, 2, 3] : [KEYS.indexOf(state.dim)];
      const hits = labels.map(() => null);
      for (const k of dims) hits[k] = Uint8Array.from(lowered[k], (l) => (l.includes(q) ? 1 : 0));
      const found = new Int32Array(count);
      let n = 0;
      for (let i = 0; i < count; ++i) {
        let match = false;
        for (let d = 0; d < dims.length && !match; ++d) {
          const k = dims[d], hit = hits[k];
          for (let j = start(i, k), end = start(i, k + 1); j < end && !match; ++j) match = hit[members[j]] === 1;
        }
        if (match) found[n++] = i;
      }
      kept = found.slice(0, n);
    }
    if (state.sort === 'id' && state.order === 'asc' && idsAscending) {
      view = kept;
      return true;
    }
    const measure = state.sort === 'id' ? ids : state.sort === 'area' ? area
      : state.sort === 'noise' ? noise : sizes[KEYS.indexOf(state.sort)];
    const sign = state.order === 'asc' ? 1 : -1;
    const list = Array.from(kept);
    list.sort((a, b) => {
      const ma = measure[a], mb = measure[b];
      if (ma !== mb) {
        if (Number.isNaN(ma)) return 1;
        if (Number.isNaN(mb)) return -1;
        return (ma < mb ? -1 : 1) * sign;
      }
      return ids[a] - ids[b];
    });
    view = Int32Array.from(list);
    return true;
  }

  // --- small DOM helpers -------------------------------------------------

  function el(tag, attributes, text) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function svgEl(tag, attributes, text) {
    const node = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, String(value));
    if (text !== undefined) node.textContent = text;
    return node;
  }

  const numberFormat = new Intl.NumberFormat('en-US');
  const formatNumber = (n) => numberFormat.format(n);
  const labelOf = (k, index) => labels[k][index];
  const sizeText = (i) => KEYS.map((_, k) => sizes[k][i]).join(' \u00d7 ');

  // --- header -------------------------------------------------------------

  function drawSummary() {
    document.getElementById('result-name').textContent = data.title;
    document.title = 'quadmine report: ' + data.title;
    const summary = document.getElementById('summary');
    const add = (term, value) => {
      const pair = el('div');
      pair.append(el('dt', {}, term), el('dd', {}, value));
      summary.append(pair);
    };
    add('Result file', data.title);
    add('Mode', data.mode || 'unknown');
    add('Minimum sizes', data.thresholds
      ? data.thresholds.map((t, k) => names[k] + ' ' + t).join(', ') : 'unknown');
    add('Concepts', formatNumber(count));
    if (count > 0) {
      let largest = 0;
      for (let i = 1; i < count; ++i) {
        if (area[i] > area[largest] || (area[i] === area[largest] && ids[i] < ids[largest])) largest = i;
      }
      add('Largest by area', '#' + ids[largest] + ': ' + sizeText(largest) + ' = ' +
        formatNumber(area[largest]));
      add('Largest sets', KEYS.map((_, k) => names[k] + ' ' + sizes[k].reduce((m, s) => Math.max(m, s), 0))
        .join(', '));
    }
  }

  // --- table --------------------------------------------------------------

  const COLUMNS = [{ key: 'id', name: 'id' }]
    .concat(KEYS.map((key, k) => ({ key, name: names[k], dimension: k })))
    .concat([{ key: 'area', name: 'area' }])
    .concat(hasNoise ? [{ key: 'noise', name: 'noise' }] : []);
  const SHOWN_LABELS = 3;

  function drawHeader() {
    const row = document.getElementById('header-row');
    for (const column of COLUMNS) {
      const cell = el('th', { scope: 'col', 'data-key': column.key });
      const button = el('button', { type: 'button', class: 'sort' }, column.name);
      button.addEventListener('click', () => {
        if (state.sort === column.key) {
          state.order = state.order === 'asc' ? 'desc' : 'asc';
        } else {
          state.sort = column.key;
          state.order = defaultOrder(column.key);
        }
        state.page = 1;
        update();
      });
      cell.append(button);
      row.append(cell);
    }
  }

  function strip(i) {
    const ordered = valueOrder.order.length;
    const width = 120, height = 12;
    const svg = svgEl('svg', { class: 'strip', width, height, viewBox: `0 0 ${width} ${height}`,
      role: 'img', 'aria-label': 'values covered on the timeline' });
    svg.append(svgEl('rect', { x: 0, y: 0, width, height, class: 'strip-back' }));
    const step = width / ordered;
    for (const value of membersOf(i, 3)) {
      svg.append(svgEl('rect', { x: valueOrder.rank[value] * step, y: 0,
        width: Math.max(step, 1.5), height, class: 'strip-on' }));
    }
    return svg;
  }

  function labelCell(i, k) {
    const cell = el('td', { class: 'labels' });
    const members = Array.from(membersOf(i, k));
    cell.append(el('span', { class: 'size', title: members.length + ' ' + names[k] },
      String(members.length)));
    const list = el('span', { class: 'chips' });
    let shown = members;
    if (k === 3 && valueOrder) shown = members.slice().sort((a, b) => valueOrder.rank[a] - valueOrder.rank[b]);
    for (const member of shown.slice(0, SHOWN_LABELS)) list.append(el('span', { class: 'chip' }, labelOf(k, member)));
    cell.append(list);
    if (members.length > SHOWN_LABELS) {
      const more = el('button', { type: 'button', class: 'more',
        'aria-label': 'show all ' + members.length + ' ' + names[k] + ' of concept ' + ids[i] },
      '+' + (members.length - SHOWN_LABELS) + ' more');
      more.addEventListener('click', () => openConcept(ids[i]));
      cell.append(more);
    }
    if (k === 3 && valueOrder) cell.append(strip(i));
    return cell;
  }

  function drawRows() {
    const body = document.getElementById('rows');
    const pages = Math.max(1, Math.ceil(view.length / state.size));
    if (state.page > pages) state.page = pages;
    const start = (state.page - 1) * state.size;
    const rows = [];
    for (let p = start; p < Math.min(view.length, start + state.size); ++p) {
      const i = view[p];
      const row = el('tr', { 'data-id': String(ids[i]) });
      const idCell = el('td', { class: 'id' });
      const open = el('button', { type: 'button', class: 'open', 'aria-label': 'open concept ' + ids[i] },
        '#' + ids[i]);
      open.addEventListener('click', () => openConcept(ids[i]));
      idCell.append(open);
      row.append(idCell);
      for (let k = 0; k < 4; ++k) row.append(labelCell(i, k));
      row.append(el('td', { class: 'number' }, formatNumber(area[i])));
      if (hasNoise) row.append(el('td', { class: 'number' }, Number.isNaN(noise[i]) ? '' : String(noise[i])));
      rows.push(row);
    }
    body.replaceChildren(...rows);
    document.getElementById('matches').textContent = String(view.length);
    document.getElementById('page-count').textContent = String(pages);
    const number = document.getElementById('page-number');
    number.max = String(pages);
    number.value = String(state.page);
    document.getElementById('first-page').disabled = state.page <= 1;
    document.getElementById('previous-page').disabled = state.page <= 1;
    document.getElementById('next-page').disabled = state.page >= pages;
    document.getElementById('last-page').disabled = state.page >= pages;
    for (const cell of document.querySelectorAll('#header-row th')) {
      if (cell.dataset.key === state.sort) {
        cell.setAttribute('aria-sort', state.order === 'asc' ? 'ascending' : 'descending');
      } else {
        cell.removeAttribute('aria-sort');
      }
    }
  }

  // --- detail view --------------------------------------------------------

  // The position of the concept numbered `id`, or undefined.
  let positions = null;
  function positionOfId(id) {
    if (!data.ids) return Number.isInteger(id) && id >= 1 && id <= count ? id - 1 : undefined;
    if (positions === null) {
      positions = new Map();
      for (let i = 0; i < count; ++i) positions.set(ids[i], i);
    }
    return positions.get(id);
  }

  function openConcept(id) {
    state.concept = id;
    update();
  }

  function drawDetail() {
    const dialog = document.getElementById('detail');
    const i = state.concept === null ? undefined : positionOfId(state.concept);
    if (i === undefined) {
      state.concept = null;
      if (dialog.open) dialog.close();
      return;
    }
    document.getElementById('detail-heading').textContent =
      'Concept #' + ids[i] + ': ' + sizeText(i) + ', area ' + formatNumber(area[i]);
    const body = document.getElementById('detail-body');
    const parts = [];
    for (let k = 0; k < 4; ++k) {
      const members = Array.from(membersOf(i, k));
      if (k === 3 && valueOrder) members.sort((a, b) => valueOrder.rank[a] - valueOrder.rank[b]);
      parts.push(el('h3', {}, names[k] + ' (' + members.length + ')'));
      const list = el('ul', { class: 'members' });
      for (const member of members) list.append(el('li', {}, labelOf(k, member)));
      parts.push(list);
    }
    body.replaceChildren(...parts);
    if (!dialog.open) dialog.showModal();
    document.getElementById('detail-heading').focus();
  }

  // --- pictures -----------------------------------------------------------

  function chart(title) {
    const figure = el('figure', { class: 'chart' });
    figure.append(el('figcaption', {}, title));
    const holder = el('div', { class: 'chart-body' });
    figure.append(holder);
    return { figure, holder };
  }

  // Vertical bars: bars = [{label, value, title}].
  function columnChart(bars, options) {
    const max = bars.reduce((m, b) => Math.max(m, b.value), 0) || 1;
    // Room on the left for the largest count, at about 6 pixels a digit.
    const width = options.width || 320, height = 150, left = 10 + 6 * formatNumber(max).length;
    const bottom = 30, top = 8;
    const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'img',
      'aria-label': options.label });
    const plotWidth = width - left - 6, plotHeight = height - bottom - top;
    const step = Math.min(plotWidth / Math.max(bars.length, 1), 40);
    const shift = (plotWidth - step * bars.length) / 2;
    svg.append(svgEl('line', { x1: left, y1: top + plotHeight, x2: width - 6, y2: top + plotHeight, class: 'axis' }));
    svg.append(svgEl('text', { x: left - 4, y: top + 8, class: 'tick end' }, formatNumber(max)));
    svg.append(svgEl('text', { x: left - 4, y: top + plotHeight, class: 'tick end' }, '0'));
    const every = Math.max(1, Math.ceil(bars.length / Math.floor(plotWidth / 34)));
    bars.forEach((bar, b) => {
      const h = (bar.value / max) * plotHeight;
      const rect = svgEl('rect', { x: left + shift + b * step + step * 0.1, y: top + plotHeight - h,
        width: Math.max(step * 0.8, 1), height: h, class: 'bar' });
      rect.append(svgEl('title', {}, bar.title || (bar.label + ': ' + formatNumber(bar.value))));
      svg.append(rect);
      if (b % every === 0) {
        svg.append(svgEl('text', { x: left + shift + b * step + step / 2, y: height - bottom + 14,
          class: 'tick middle' }, bar.label));
      }
    });
    return svg;
  }

  // Horizontal bars, each one a control: bars = [{label, value, action, title}].
  function barList(bars, options) {
    const rowHeight = 17, width = 340, labelWidth = 150;
    const height = Math.max(rowHeight * bars.length + 4, 24);
    const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'list',
      'aria-label': options.label });
    const max = bars.reduce((m, b) => Math.max(m, b.value), 0) || 1;
    bars.forEach((bar, b) => {
      const y = b * rowHeight + 2;
      const group = svgEl('g', { class: 'bar-row', role: 'listitem' });
      const link = svgEl('a', { href: '#', tabindex: 0, class: 'bar-link',
        'aria-label': bar.title || (bar.label + ': ' + bar.value) });
      const short = bar.label.length > 24 ? bar.label.slice(0, 23) + '\u2026' : bar.label;
      link.append(svgEl('text', { x: labelWidth - 4, y: y + 12, class: 'bar-label end' }, short));
      const w = (bar.value / max) * (width - labelWidth - 48);
      link.append(svgEl('rect', { x: labelWidth, y: y + 2, width: Math.max(w, 1), height: rowHeight - 5,
        class: 'bar' }));
      link.append(svgEl('text', { x: labelWidth + w + 4, y: y + 12, class: 'tick' }, formatNumber(bar.value)));
      link.append(svgEl('title', {}, bar.title || bar.label));
      link.addEventListener('click', (event) => { event.preventDefault(); bar.action(); });
      group.append(link);
      svg.append(group);
    });
    return svg;
  }

  // Bars of how many concepts at `positions` have each value of `measure`.
  function histogram(measure, positions, label) {
    let max = 0, min = Infinity;
    for (let p = 0; p < positions.length; ++p) {
      const v = measure[positions[p]];
      if (v > max) max = v;
      if (v < min) min = v;
    }
    if (positions.length === 0) return columnChart([], { label });
    const bars = [];
    if (max - min < 30) {
      const counts = new Array(max - min + 1).fill(0);
      for (let p = 0; p < positions.length; ++p) counts[measure[positions[p]] - min] += 1;
      counts.forEach((c, j) => bars.push({ label: String(min + j), value: c,
        title: formatNumber(c) + ' concepts of size ' + (min + j) }));
    } else {
      const width = Math.ceil((max - min + 1) / 24);
      const counts = new Array(Math.ceil((max - min + 1) / width)).fill(0);
      for (let p = 0; p < positions.length; ++p) counts[Math.floor((measure[positions[p]] - min) / width)] += 1;
      counts.forEach((c, j) => {
        const low = min + j * width, high = low + width - 1;
        bars.push({ label: String(low), value: c, title: formatNumber(c) + ' concepts of size ' + low + '-' + high });
      });
    }
    return columnChart(bars, { label });
  }

  function areaHistogram(positions) {
    const counts = [];
    for (let p = 0; p < positions.length; ++p) {
      const bucket = Math.max(0, Math.floor(Math.log2(area[positions[p]])));
      while (counts.length <= bucket) counts.push(0);
      counts[bucket] += 1;
    }
    const bars = counts.map((c, j) => ({ label: formatNumber(2 ** j), value: c,
      title: formatNumber(c) + ' concepts of area ' + formatNumber(2 ** j) + ' to ' + formatNumber(2 ** (j + 1) - 1) }));
    return columnChart(bars, { label: 'concepts by area, in powers of two' });
  }

  // The `limit` positions of largest area, ties by id, without sorting them all.
  function largest(positions, limit) {
    const before = (a, b) => area[a] > area[b] || (area[a] === area[b] && ids[a] < ids[b]);
    const top = [];
    for (let p = 0; p < positions.length; ++p) {
      const i = positions[p];
      if (top.length === limit && !before(i, top[limit - 1])) continue;
      let at = top.length === limit ? limit - 1 : top.length;
      while (at > 0 && before(i, top[at - 1])) { top[at] = top[at - 1]; --at; }
      top[at] = i;
    }
    return top;
  }

  function topMembers(positions, k, limit) {
    const counts = new Uint32Array(labels[k].length);
    for (let p = 0; p < positions.length; ++p) {
      const i = positions[p];
      for (let j = start(i, k), end = start(i, k + 1); j < end; ++j) counts[members[j]] += 1;
    }
    const order = [];
    counts.forEach((c, member) => { if (c > 0) order.push(member); });
    order.sort((a, b) => counts[b] - counts[a] || a - b);
    return order.slice(0, limit).map((member) => ({ label: labels[k][member], value: counts[member],
      title: labels[k][member] + ': in ' + counts[member] + ' concepts; search for it',
      action: () => { state.q = labels[k][member]; state.dim = KEYS[k]; state.page = 1; update(); } }));
  }

  function drawCharts() {
    const holder = document.getElementById('charts');
    const figures = [];
    const positions = view;
    for (let k = 0; k < 4; ++k) {
      const { figure, holder: body } = chart('Sizes: ' + names[k]);
      body.append(histogram(sizes[k], positions, 'concepts by number of ' + names[k]));
      figures.push(figure);
    }
    {
      const { figure, holder: body } = chart('Area (users \u00d7 tags \u00d7 resources \u00d7 values)');
      body.append(areaHistogram(positions));
      figures.push(figure);
    }
    {
      const { figure, holder: body } = chart('Top 20 concepts by area');
      const top = largest(positions, 20);
      body.append(barList(top.map((i) => ({ label: '#' + ids[i] + ' ' + sizeText(i), value: area[i],
        title: 'concept #' + ids[i] + ', area ' + area[i] + '; open it', action: () => openConcept(ids[i]) })),
      { label: 'the 20 concepts of largest area' }));
      figures.push(figure);
    }
    if (valueOrder) {
      const { figure, holder: body } = chart('Timeline: concepts covering each of the ' + names[3]);
      const covered = new Uint32Array(labels[3].length);
      for (let p = 0; p < positions.length; ++p) {
        const i = positions[p];
        for (let j = start(i, 3), end = start(i, 4); j < end; ++j) covered[members[j]] += 1;
      }
      body.append(columnChart(valueOrder.order.map((v) => ({ label: labels[3][v], value: covered[v],
        title: labels[3][v] + ': ' + formatNumber(covered[v]) + ' concepts' })),
      { label: 'number of concepts covering each value', width: 660 }));
      figure.classList.add('wide');
      figures.push(figure);
    }
    for (const k of [0, 1]) {
      const { figure, holder: body } = chart('The ' + names[k] + ' in the most concepts');
      body.append(barList(topMembers(positions, k, 15), { label: names[k] + ' that occur in the most concepts' }));
      figures.push(figure);
    }
    holder.replaceChildren(...figures);
  }

  // --- wiring -------------------------------------------------------------

  function update() {
    const changed = computeView();
    const search = document.getElementById('search');
    if (search.value !== state.q) search.value = state.q;
    document.getElementById('dimension').value = state.dim;
    document.getElementById('page-size').value = String(state.size);
    drawRows();
    if (changed) drawCharts();
    drawDetail();
    writeFragment();
  }

  function wire() {
    const dimension = document.getElementById('dimension');
    KEYS.forEach((key, k) => dimension.append(el('option', { value: key }, names[k])));
    let timer = null;
    document.getElementById('search').addEventListener('input', (event) => {
      clearTimeout(timer);
      const text = event.target.value;
      timer = setTimeout(() => { state.q = text; state.page = 1; update(); }, 120);
    });
    dimension.addEventListener('change', (event) => { state.dim = event.target.value; state.page = 1; update(); });
    document.getElementById('page-size').addEventListener('change', (event) => {
      state.size = Number(event.target.value); state.page = 1; update();
    });
    const go = (page) => { state.page = page; update(); };
    document.getElementById('first-page').addEventListener('click', () => go(1));
    document.getElementById('previous-page').addEventListener('click', () => go(Math.max(1, state.page - 1)));
    document.getElementById('next-page').addEventListener('click', () => go(state.page + 1));
    document.getElementById('last-page').addEventListener('click', () => go(Math.ceil(view.length / state.size)));
    document.getElementById('page-number').addEventListener('change', (event) => {
      const page = parseInt(event.target.value, 10);
      go(page >= 1 ? page : 1);
    });
    const dialog = document.getElementById('detail');
    document.getElementById('close-detail').addEventListener('click', () => dialog.close());
    dialog.addEventListener('close', () => {
      if (state.concept !== null) { state.concept = null; writeFragment(); }
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === '/' && document.activeElement.tagName !== 'INPUT' && !dialog.open) {
        event.preventDefault();
        document.getElementById('search').focus();
      }
    });
    // SVG links are focusable but not pressed by Enter or Space on their own.
    document.getElementById('charts').addEventListener('keydown', (event) => {
      if ((event.key === 'Enter' || event.key === ' ') && event.target.classList.contains('bar-link')) {
        event.preventDefault();
        event.target.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      }
    });
    window.addEventListener('hashchange', () => { readFragment(); update(); });
  }

  readFragment();
  drawSummary();
  drawHeader();
  document.getElementById('total').textContent = String(count);
  wire();
  update();
  // Milliseconds from the start of navigation until the first frame that
  // shows the drawn page (its tests and benchmark read this).
  requestAnimationFrame(() => setTimeout(() => {
    window.reportReadyAt = performance.now();
    document.body.dataset.ready = 'true';
  }, 0));
})();
