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
  // Rows: the input rows each concept covers, when the prepared set counts them.
  const hasRows = Array.isArray(data.rows);
  // Stop labels: left out of the charts and the table's short lists.
  const stops = KEYS.map((_, k) => new Set(data.stop ? data.stop[k] : []));
  const shownMember = (k, member) => !stops[k].has(member);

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
  const rowCounts = hasRows ? Float64Array.from(data.rows) : null;

  const valueOrder = QuadmineReportParts.orderOf(labels[3]);

  // Lower-case labels, made once, for the search.
  let lowered = null;

  // The view's state and its fragment form.
  const SORTS = ['id', 'area'].concat(KEYS, hasRows ? ['rows'] : [], hasNoise ? ['noise'] : []);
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
      : state.sort === 'noise' ? noise : state.sort === 'rows' ? rowCounts : sizes[KEYS.indexOf(state.sort)];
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

  const nouns = names.map(QuadmineReportParts.nounsOf);
  const plural = (n, one, many) => formatNumber(n) + ' ' + (n === 1 ? one : many);
  // "1 author", "2 authors": n members of dimension k.
  const countOf = (n, k) => plural(n, nouns[k].one, nouns[k].many);
  const conceptCount = (n) => plural(n, 'concept', 'concepts');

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
    const MODES = { closed: 'exact (--closed)', default: 'default run' };
    add('Mode', MODES[data.mode] || data.mode || 'not given');
    add('Minimum sizes', data.thresholds
      ? data.thresholds.map((t, k) => countOf(t, k)).join(', ') : 'not given');
    add('Concepts', formatNumber(count));
    if (count > 0) {
      let largest = 0;
      for (let i = 1; i < count; ++i) {
        if (area[i] > area[largest] || (area[i] === area[largest] && ids[i] < ids[largest])) largest = i;
      }
      add('Largest by area', '#' + ids[largest] + ', area ' + formatNumber(area[largest]) + ' (' +
        sizeText(largest) + ')');
      add('Largest sets', KEYS.map((_, k) => countOf(sizes[k].reduce((m, s) => Math.max(m, s), 0), k))
        .join(', '));
    }
  }

  // --- table --------------------------------------------------------------

  const COLUMNS = [{ key: 'id', name: 'id' }]
    .concat(KEYS.map((key, k) => ({ key, name: names[k], dimension: k })))
    .concat([{ key: 'area', name: 'area' }])
    .concat(hasRows ? [{ key: 'rows', name: 'rows' }] : [])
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
    const ordered = valueOrder.slots.length;
    const width = 120, height = 12;
    const svg = svgEl('svg', { class: 'strip', width, height, viewBox: `0 0 ${width} ${height}`,
      role: 'img', 'aria-label': 'the ' + nouns[3].many + ' it covers, on the timeline' });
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
    cell.append(el('span', { class: 'size', title: countOf(members.length, k) },
      String(members.length)));
    const list = el('span', { class: 'chips' });
    let shown = members.filter((member) => shownMember(k, member));
    if (k === 3 && valueOrder) shown = members.slice().sort((a, b) => valueOrder.rank[a] - valueOrder.rank[b]);
    for (const member of shown.slice(0, SHOWN_LABELS)) list.append(el('span', { class: 'chip' }, labelOf(k, member)));
    cell.append(list);
    if (members.length > SHOWN_LABELS) {
      const more = el('button', { type: 'button', class: 'more',
        'aria-label': 'show all ' + countOf(members.length, k) + ' of concept ' + ids[i] },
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
      if (hasRows) row.append(el('td', { class: 'number' }, formatNumber(rowCounts[i])));
      if (hasNoise) row.append(el('td', { class: 'number' }, Number.isNaN(noise[i]) ? '' : String(noise[i])));
      rows.push(row);
    }
    body.replaceChildren(...rows);
    document.getElementById('matches').textContent = String(view.length);
    document.getElementById('match-words').textContent =
      (count === 1 ? 'concept ' : 'concepts ') + (view.length === 1 ? 'matches.' : 'match.');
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
      'Concept #' + ids[i] + ': ' + sizeText(i) + ', area ' + formatNumber(area[i]) +
      (hasRows ? ', ' + plural(rowCounts[i], 'row', 'rows') : '');
    const body = document.getElementById('detail-body');
    const parts = [];
    for (let k = 0; k < 4; ++k) {
      const members = Array.from(membersOf(i, k));
      if (k === 3 && valueOrder) members.sort((a, b) => valueOrder.rank[a] - valueOrder.rank[b]);
      parts.push(el('h3', {}, names[k] + ' (' + members.length + ')'));
      const list = el('ul', { class: 'members' });
      for (const member of members) {
        const item = el('li', {}, labelOf(k, member));
        if (!shownMember(k, member)) {
          item.classList.add('stop');
          item.append(el('small', {}, ' (stop label)'));
        }
        list.append(item);
      }
      parts.push(list);
    }
    if (data.missing && data.missing[i].length > 0) {
      const places = data.missing[i];
      parts.push(el('h3', {}, 'Absent from the base (' + places.length / 4 + ')'));
      const list = el('ul', { class: 'members missing' });
      for (let t = 0; t < places.length; t += 4) {
        list.append(el('li', {}, KEYS.map((_, k) => labelOf(k, places[t + k])).join(' \u00b7 ')));
      }
      parts.push(list);
    }
    body.replaceChildren(...parts);
    if (!dialog.open) dialog.showModal();
    document.getElementById('detail-heading').focus();
  }

