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

  // --- charts -------------------------------------------------------------

  // A panel: its caption (with a note under it, when given) and its body.
  function chart(title, note) {
    const figure = el('figure', { class: 'chart' });
    const caption = el('figcaption', {}, title);
    if (note) caption.append(el('small', {}, note));
    figure.append(caption);
    const holder = el('div', { class: 'chart-body' });
    figure.append(holder);
    return { figure, holder };
  }

  // Vertical bars: bars = [{label, value, title}]. Bars are at most 40
  // pixels wide; options.width is the chart's widest, options.fit makes it
  // narrower when its bars need less (the timeline of a few values).
  function columnChart(bars, options) {
    const max = bars.reduce((m, b) => Math.max(m, b.value), 0) || 1;
    // Room on the left for the largest count, at about 6 pixels a digit.
    const left = 10 + 6 * formatNumber(max).length, right = 6, bottom = 30, top = 8, height = 150;
    let width = options.width || 320;
    if (options.fit) width = Math.min(width, Math.max(320, left + right + 40 * bars.length));
    const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'img',
      'aria-label': options.label });
    const plotWidth = width - left - right, plotHeight = height - bottom - top;
    const step = Math.min(plotWidth / Math.max(bars.length, 1), 40);
    const shift = (plotWidth - step * bars.length) / 2;
    svg.append(svgEl('line', { x1: left, y1: top + plotHeight, x2: width - right, y2: top + plotHeight,
      class: 'axis' }));
    svg.append(svgEl('text', { x: left - 4, y: top + 8, class: 'tick end' }, formatNumber(max)));
    svg.append(svgEl('text', { x: left - 4, y: top + plotHeight, class: 'tick end' }, '0'));
    // Every how many bars a label fits, at about 6 pixels a character.
    const longest = bars.reduce((m, b) => Math.max(m, b.label.length), 1);
    const every = Math.max(1, Math.ceil((6 * longest + 8) / step));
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

  // Ranked bars, each one a button: bars = [{label, value, action, title}],
  // largest first. A list as long as its bars; labels that do not fit end
  // in an ellipsis (their whole text is the button's title). With
  // options.above, each label takes a line of its own above its bar, for
  // long labels such as a concept's.
  function rankList(bars, options) {
    const list = el('ol', { class: options.above ? 'ranks above' : 'ranks', 'aria-label': options.label });
    const max = bars.reduce((m, b) => Math.max(m, b.value), 0) || 1;
    // One width for every mark, so that the bars start together.
    const marks = bars.reduce((m, b) => Math.max(m, b.mark ? b.mark.length : 0), 0);
    if (marks > 0) list.style.setProperty('--mark-width', (marks + 1) + 'ch');
    for (const bar of bars) {
      const button = el('button', { type: 'button', class: 'rank', title: bar.title });
      if (bar.mark) button.append(el('span', { class: 'rank-mark' }, bar.mark));
      button.append(el('span', { class: 'rank-label' }, bar.label));
      const track = el('span', { class: 'rank-track' });
      const fill = el('span', { class: 'bar-fill' });
      fill.style.width = (100 * bar.value / max).toFixed(2) + '%';
      track.append(fill);
      button.append(track, el('span', { class: 'rank-value' }, formatNumber(bar.value)));
      button.addEventListener('click', bar.action);
      const item = el('li');
      item.append(button);
      list.append(item);
    }
    return list;
  }

  // Bars of how many concepts at `positions` have each value of `measure`;
  // `what(size)` says what a bar counts ("3 authors").
  function histogram(measure, positions, label, what) {
    let max = 0, min = Infinity;
    for (let p = 0; p < positions.length; ++p) {
      const v = measure[positions[p]];
      if (v > max) max = v;
      if (v < min) min = v;
    }
    if (positions.length === 0) return columnChart([], { label, width: 240 });
    const bars = [];
    if (max - min < 30) {
      const counts = new Array(max - min + 1).fill(0);
      for (let p = 0; p < positions.length; ++p) counts[measure[positions[p]] - min] += 1;
      counts.forEach((c, j) => bars.push({ label: String(min + j), value: c,
        title: conceptCount(c) + ' with ' + what(min + j) }));
    } else {
      const width = Math.ceil((max - min + 1) / 24);
      const counts = new Array(Math.ceil((max - min + 1) / width)).fill(0);
      for (let p = 0; p < positions.length; ++p) counts[Math.floor((measure[positions[p]] - min) / width)] += 1;
      counts.forEach((c, j) => {
        const low = min + j * width, high = low + width - 1;
        bars.push({ label: String(low), value: c,
          title: conceptCount(c) + ' with ' + formatNumber(low) + ' to ' + what(high) });
      });
    }
    return columnChart(bars, { label, width: 240 });
  }

  function areaHistogram(positions) {
    const counts = [];
    for (let p = 0; p < positions.length; ++p) {
      const bucket = Math.max(0, Math.floor(Math.log2(area[positions[p]])));
      while (counts.length <= bucket) counts.push(0);
      counts[bucket] += 1;
    }
    const bars = counts.map((c, j) => ({ label: formatNumber(2 ** j), value: c,
      title: conceptCount(c) + ' of area ' + (j === 0 ? '1'
        : formatNumber(2 ** j) + ' to ' + formatNumber(2 ** (j + 1) - 1)) }));
    return columnChart(bars, { label: 'concepts by area, in powers of two', width: 240 });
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

  // A concept named by its labels: the first two of each set and how many
  // more, its ordered values as a span ("2021-2023") when they are more than
  // two and follow each other on the timeline; the sets apart by " · ".
  function conceptName(i) {
    const parts = [];
    for (let k = 0; k < 4; ++k) {
      let members = Array.from(membersOf(i, k)).filter((member) => shownMember(k, member));
      if (k === 3 && valueOrder) {
        members.sort((a, b) => valueOrder.rank[a] - valueOrder.rank[b]);
        const first = members[0], last = members[members.length - 1];
        if (members.length > 2 && valueOrder.rank[last] - valueOrder.rank[first] === members.length - 1) {
          parts.push(labelOf(k, first) + '\u2013' + labelOf(k, last));
          continue;
        }
      }
      const shown = members.slice(0, 2).map((member) => labelOf(k, member)).join(', ');
      parts.push(members.length > 2 ? shown + ' +' + (members.length - 2) : shown);
    }
    return parts.join(' \u00b7 ');
  }

  function topConcepts(positions, limit) {
    return largest(positions, limit).map((i) => {
      const name = conceptName(i);
      return { mark: '#' + ids[i], label: name, value: area[i],
        title: 'concept #' + ids[i] + ', area ' + formatNumber(area[i]) + ' (' + sizeText(i) + '): ' + name +
          '; open it',
        action: () => openConcept(ids[i]) };
    });
  }

  function topMembers(positions, k, limit) {
    const counts = new Uint32Array(labels[k].length);
    for (let p = 0; p < positions.length; ++p) {
      const i = positions[p];
      for (let j = start(i, k), end = start(i, k + 1); j < end; ++j) counts[members[j]] += 1;
    }
    const order = [];
    counts.forEach((c, member) => { if (c > 0 && shownMember(k, member)) order.push(member); });
    order.sort((a, b) => counts[b] - counts[a] || a - b);
    return { total: order.length, bars: order.slice(0, limit).map((member) => ({ label: labels[k][member],
      value: counts[member], title: labels[k][member] + ': in ' + conceptCount(counts[member]) + '; search for it',
      action: () => { state.q = labels[k][member]; state.dim = KEYS[k]; state.page = 1; update(); } })) };
  }

  // The caption of a ranked list that shows all `total` things there are:
  // "All 3 authors", "The one author", "No authors".
  const allOf = (total, one, many) => (total === 0 ? 'No ' + many
    : total === 1 ? 'The one ' + one : 'All ' + formatNumber(total) + ' ' + many);

  function drawCharts() {
    const positions = view;
    const group = (name, figures) => {
      const holder = el('div', { class: 'chart-group ' + name });
      holder.append(...figures);
      return holder;
    };
    const spread = [];
    for (let k = 0; k < 4; ++k) {
      const caption = 'Concepts by number of ' + nouns[k].many;
      const { figure, holder: body } = chart(caption);
      body.append(histogram(sizes[k], positions, caption.toLowerCase(), (n) => countOf(n, k)));
      spread.push(figure);
    }
    {
      const { figure, holder: body } = chart('Concepts by area',
        nouns.map((noun) => noun.many).join(' \u00d7 ') + ', in powers of two');
      body.append(areaHistogram(positions));
      spread.push(figure);
    }
    const groups = [group('spread', spread)];
    if (valueOrder) {
      const { figure, holder: body } = chart('Timeline: concepts covering each ' + nouns[3].one);
      const covered = new Uint32Array(valueOrder.slots.length);
      for (let p = 0; p < positions.length; ++p) {
        const i = positions[p];
        for (let j = start(i, 3), end = start(i, 4); j < end; ++j) covered[valueOrder.rank[members[j]]] += 1;
      }
      body.append(columnChart(valueOrder.slots.map((label, slot) => ({ label, value: covered[slot],
        title: label + ': ' + conceptCount(covered[slot]) })),
      { label: 'number of concepts covering each ' + nouns[3].one, width: 1100, fit: true }));
      groups.push(group('timeline', [figure]));
    }
    const ranked = [];
    {
      const bars = topConcepts(positions, 20);
      const { figure, holder: body } = chart(bars.length < positions.length
        ? 'The ' + formatNumber(bars.length) + ' largest concepts by area'
        : allOf(bars.length, 'concept', 'concepts') + (bars.length > 1 ? ', largest first' : ''));
      body.append(rankList(bars, { label: 'the concepts of largest area', above: true }));
      figure.classList.add('across');
      ranked.push(figure);
    }
    for (const k of [0, 1]) {
      const { total, bars } = topMembers(positions, k, 15);
      const { figure, holder: body } = chart(bars.length < total
        ? 'The ' + formatNumber(bars.length) + ' ' + nouns[k].many + ' in the most concepts'
        : allOf(total, nouns[k].one, nouns[k].many) + (total > 1 ? ', by the concepts they are in' : ''));
      body.append(rankList(bars, { label: nouns[k].many + ' in the most concepts' }));
      ranked.push(figure);
    }
    groups.push(group('ranked', ranked));
    document.getElementById('charts').replaceChildren(...groups);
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
