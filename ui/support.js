/*
 * Page runtime: renders the page's <x-dc> template with React and runs the logic class
 * found in its <script type="text/x-dc" data-dc-script>. The logic is compiled with
 * Babel. Libraries load from the local path window.__resources gives for their public
 * address, so the page works without a network.
 *
 * Template language:
 *   {{name}} / {{row.field}}    binding in attribute values and text
 *   ref="{{r}}"                 ties the element to a React ref
 *   onClick / onInput / onChange (and the other on... names below) bind handlers
 *   style-hover="..."             extra style while the pointer is over the element
 *   <helmet>...</helmet>          head content (style sheets), moved into <head>
 *   <sc-if value="{{x}}">       content only when x is true
 *   <sc-for list="{{xs}}" as="row">  content once per item
 */
(function () {
  'use strict';

  var LIBRARIES = [
    { name: 'React', url: 'https://unpkg.com/react@18.3.1/umd/react.production.min.js' },
    { name: 'ReactDOM', url: 'https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js' },
    { name: 'Babel', url: 'https://unpkg.com/@babel/standalone@7.29.0/babel.min.js' }
  ];

  // The raw template must never show, not even for a frame.
  var hide = document.createElement('style');
  hide.textContent = 'x-dc{display:none!important}';
  (document.head || document.documentElement).appendChild(hide);

  var EVENTS = {
    onclick: 'onClick', ondblclick: 'onDoubleClick', oncontextmenu: 'onContextMenu',
    oninput: 'onInput', onchange: 'onChange', onsubmit: 'onSubmit',
    onkeydown: 'onKeyDown', onkeyup: 'onKeyUp', onfocus: 'onFocus', onblur: 'onBlur',
    onmousedown: 'onMouseDown', onmouseup: 'onMouseUp', onmouseenter: 'onMouseEnter',
    onmouseleave: 'onMouseLeave', onpointerdown: 'onPointerDown', onpointermove: 'onPointerMove',
    onpointerup: 'onPointerUp', onpointercancel: 'onPointerCancel', onwheel: 'onWheel',
    onscroll: 'onScroll', onanimationend: 'onAnimationEnd', ontransitionend: 'onTransitionEnd'
  };

  var PROPS = {
    'class': 'className', 'for': 'htmlFor', tabindex: 'tabIndex', readonly: 'readOnly',
    maxlength: 'maxLength', minlength: 'minLength', autocomplete: 'autoComplete',
    autofocus: 'autoFocus', spellcheck: 'spellCheck', contenteditable: 'contentEditable',
    colspan: 'colSpan', rowspan: 'rowSpan', crossorigin: 'crossOrigin', srcset: 'srcSet',
    inputmode: 'inputMode', enterkeyhint: 'enterKeyHint', accesskey: 'accessKey'
  };

  var BOOLEAN = { disabled: 1, checked: 1, readonly: 1, hidden: 1, required: 1, multiple: 1, selected: 1, autofocus: 1, open: 1 };

  var BINDING = /\{\{\s*([^{}]+?)\s*\}\}/g;

  // ---- template compilation: DOM nodes -> plain description ----

  // Text with bindings becomes { parts }: strings and { path } items; a value that is
  // exactly one binding becomes { path } so non-string values pass through.
  function parseText(text) {
    var parts = [];
    var last = 0;
    var m;
    BINDING.lastIndex = 0;
    while ((m = BINDING.exec(text)) !== null) {
      if (m.index > last) parts.push(text.slice(last, m.index));
      parts.push({ path: m[1].split('.') });
      last = BINDING.lastIndex;
    }
    if (last === 0) return text;
    if (last < text.length) parts.push(text.slice(last));
    if (parts.length === 1 && typeof parts[0] !== 'string') return parts[0];
    return { parts: parts };
  }

  function parseStyle(text) {
    var style = {};
    text.split(';').forEach(function (decl) {
      var i = decl.indexOf(':');
      if (i < 0) return;
      var name = decl.slice(0, i).trim();
      var value = decl.slice(i + 1).trim();
      if (!name) return;
      if (name.indexOf('--') !== 0)
        name = name.replace(/-([a-z])/g, function (_, c) { return c.toUpperCase(); });
      style[name] = value;
    });
    return style;
  }

  function compileNode(node) {
    if (node.nodeType === 3) {
      var text = node.nodeValue;
      // Indentation between elements is layout noise, as in most templating.
      if (/^\s*$/.test(text) && text.indexOf('\n') >= 0) return null;
      return { text: parseText(text) };
    }
    if (node.nodeType !== 1) return null;
    var tag = node.localName;
    var attrs = [];
    for (var i = 0; i < node.attributes.length; i++) {
      var a = node.attributes[i];
      attrs.push({ name: a.name, value: parseText(a.value) });
    }
    var source = tag === 'template' ? node.content : node;
    var children = [];
    for (var c = source.firstChild; c; c = c.nextSibling) {
      var compiled = compileNode(c);
      if (compiled) children.push(compiled);
    }
    return { tag: tag, attrs: attrs, children: children };
  }

  function moveHelmets(container) {
    var helmets = container.querySelectorAll('helmet');
    for (var i = 0; i < helmets.length; i++) {
      var h = helmets[i];
      while (h.firstChild) document.head.appendChild(h.firstChild);
      h.parentNode.removeChild(h);
    }
  }

  // ---- rendering: description + values -> React elements ----

  function lookup(scope, path) {
    var v = Object.prototype.hasOwnProperty.call(scope.locals, path[0]) ? scope.locals[path[0]] : scope.vals[path[0]];
    for (var i = 1; i < path.length && v != null; i++) v = v[path[i]];
    return v;
  }

  function asText(v) {
    return v == null || v === false ? '' : String(v);
  }

  function resolve(value, scope) {
    if (typeof value === 'string') return value;
    if (value.path) return lookup(scope, value.path);
    return value.parts.map(function (p) { return typeof p === 'string' ? p : asText(lookup(scope, p.path)); }).join('');
  }

  function isBound(value) {
    return typeof value !== 'string';
  }

  function renderChildren(React, nodes, scope) {
    var out = [];
    for (var i = 0; i < nodes.length; i++) {
      var el = renderNode(React, nodes[i], scope);
      if (el !== null && el !== undefined) out.push(el);
    }
    return out;
  }

  function attrValue(attrs, name, scope) {
    for (var i = 0; i < attrs.length; i++)
      if (attrs[i].name === name) return resolve(attrs[i].value, scope);
    return undefined;
  }

  function renderFor(React, node, scope) {
    var list = attrValue(node.attrs, 'list', scope);
    var as = attrValue(node.attrs, 'as', scope) || 'item';
    var keyField = attrValue(node.attrs, 'key', scope);
    if (!list || typeof list.length !== 'number') return null;
    var items = [];
    for (var i = 0; i < list.length; i++) {
      var locals = Object.assign({}, scope.locals);
      locals[as] = list[i];
      locals[as + 'Index'] = i;
      var key = keyField && list[i] != null && list[i][keyField] != null ? list[i][keyField] : i;
      var kids = renderChildren(React, node.children, { vals: scope.vals, locals: locals });
      items.push(React.createElement.apply(null, [React.Fragment, { key: key }].concat(kids)));
    }
    return React.createElement(React.Fragment, null, items);
  }

  function elementProps(node, scope) {
    var props = {};
    var hover = null;
    var textareaValue = null;
    for (var i = 0; i < node.attrs.length; i++) {
      var name = node.attrs[i].name;
      var raw = node.attrs[i].value;
      var bound = isBound(raw);
      var v = resolve(raw, scope);
      if (name === 'style-hover') {
        hover = typeof v === 'string' ? parseStyle(v) : v;
      } else if (name === 'style') {
        props.style = typeof v === 'string' ? parseStyle(v) : v;
      } else if (name === 'ref' || name === 'key') {
        if (bound) props[name] = v;
      } else if (name.indexOf('on') === 0) {
        // Only bound functions: inline handler text is never run.
        var ev = EVENTS[name] || name;
        if (typeof v === 'function') props[ev] = v;
      } else if ((name === 'value' || name === 'checked') && !bound &&
                 (node.tag === 'input' || node.tag === 'textarea' || node.tag === 'select')) {
        props[name === 'value' ? 'defaultValue' : 'defaultChecked'] = name === 'checked' ? true : v;
      } else if (BOOLEAN[name] && !bound) {
        props[PROPS[name] || name] = true;
      } else {
        if (node.tag === 'textarea' && name === 'value') textareaValue = v;
        props[PROPS[name] || name] = v;
      }
    }
    if (node.tag === 'textarea' && textareaValue === null && node.children.length && props.defaultValue === undefined) {
      props.defaultValue = node.children.map(function (c) { return c.text ? asText(resolve(c.text, scope)) : ''; }).join('');
    }
    return { props: props, hover: hover };
  }

  var Hover = null;

  function hoverComponent(React) {
    if (Hover) return Hover;
    Hover = React.forwardRef(function (p, ref) {
      var state = React.useState(false);
      var over = state[0];
      var setOver = state[1];
      var props = Object.assign({}, p.props, { ref: ref });
      var enter = p.props.onMouseEnter;
      var leave = p.props.onMouseLeave;
      props.onMouseEnter = function (e) { setOver(true); if (enter) enter(e); };
      props.onMouseLeave = function (e) { setOver(false); if (leave) leave(e); };
      if (over) props.style = Object.assign({}, p.props.style, p.hover);
      return React.createElement.apply(null, [p.tag, props].concat(p.kids));
    });
    return Hover;
  }

  function renderNode(React, node, scope) {
    if (node.text !== undefined) {
      var t = resolve(node.text, scope);
      return typeof t === 'string' ? t : asText(t);
    }
    if (node.tag === 'sc-if') {
      if (!attrValue(node.attrs, 'value', scope)) return null;
      return React.createElement.apply(null, [React.Fragment, null].concat(renderChildren(React, node.children, scope)));
    }
    if (node.tag === 'sc-for') return renderFor(React, node, scope);
    if (node.tag === 'helmet') return null;

    var built = elementProps(node, scope);
    var kids = node.tag === 'textarea' ? [] : renderChildren(React, node.children, scope);
    if (built.hover) {
      var ref = built.props.ref;
      delete built.props.ref;
      return React.createElement(hoverComponent(React), { tag: node.tag, props: built.props, hover: built.hover, kids: kids, ref: ref, key: built.props.key });
    }
    return React.createElement.apply(null, [node.tag, built.props].concat(kids));
  }

  // ---- libraries and start-up ----

  function loadScript(url) {
    var map = window.__resources || {};
    var src = typeof map[url] === 'string' && map[url] ? map[url] : url;
    return new Promise(function (resolveLoad, reject) {
      var s = document.createElement('script');
      s.src = src;
      s.onload = function () { resolveLoad(); };
      s.onerror = function () { reject(new Error('could not load ' + src)); };
      document.head.appendChild(s);
    });
  }

  function loadLibraries() {
    return LIBRARIES.reduce(function (chain, lib) {
      return chain.then(function () { return window[lib.name] ? null : loadScript(lib.url); });
    }, Promise.resolve());
  }

  function makeDCLogic(React) {
    class DCLogic extends React.Component {
      renderVals() { return {}; }
      render() {
        var vals = this.renderVals() || {};
        var kids = renderChildren(React, this.props.dcTemplate.children, { vals: vals, locals: {} });
        return React.createElement.apply(null, [React.Fragment, null].concat(kids));
      }
    }
    return DCLogic;
  }

  function compileLogic(source, DCLogic) {
    var code = window.Babel.transform(source, {
      presets: ['react'],
      sourceType: 'script',
      filename: 'logic.jsx'
    }).code;
    /* eslint-disable no-new-func */
    var factory = new Function('React', 'ReactDOM', 'DCLogic',
      code + '\n;return typeof Component === "undefined" ? null : Component;\n//# sourceURL=dc-logic.js');
    var Logic = factory(window.React, window.ReactDOM, DCLogic);
    if (!Logic) throw new Error('the page script defines no class Component');
    return Logic;
  }

  function mount() {
    var holder = document.querySelector('x-dc');
    if (!holder) return Promise.resolve();
    var script = document.querySelector('script[type="text/x-dc"][data-dc-script]');
    return loadLibraries().then(function () {
      var React = window.React;
      var DCLogic = makeDCLogic(React);
      window.DCLogic = DCLogic;
      moveHelmets(holder);
      var template = compileNode(holder);
      var Logic = script ? compileLogic(script.textContent, DCLogic) : DCLogic;
      var root = document.createElement('div');
      root.setAttribute('data-dc-root', '');
      holder.parentNode.replaceChild(root, holder);
      window.ReactDOM.createRoot(root).render(React.createElement(Logic, { dcTemplate: template }));
    });
  }

  function start() {
    mount().catch(function (err) {
      // Rethrown outside the promise so the window's error listeners see it.
      setTimeout(function () { throw err; }, 0);
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
