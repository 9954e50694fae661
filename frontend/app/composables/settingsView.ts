import { h, type VNode, type VNodeArrayChildren } from 'vue'

/**
 * Small building blocks shared by the tabs of the settings dialog. Colours come
 * only from the theme's custom properties.
 */

export type Children = VNodeArrayChildren | string

/** A titled block of a tab, with an optional hint under the title and extra content beside it. */
export function settingsSection(
  title: string,
  hint: string | null,
  children: Children,
  aside?: Children,
): VNode {
  return h('section', { class: 'flex flex-col gap-3 rounded-lg border border-(--color-border) bg-(--color-bg-card) p-4' }, [
    h('div', { class: 'flex items-start justify-between gap-3' }, [
      h('div', { class: 'min-w-0' }, [
        h('h3', { class: 'text-sm font-semibold text-(--color-text-main)' }, title),
        hint ? h('p', { class: 'mt-0.5 text-xs text-(--color-text-muted)' }, hint) : null,
      ]),
      aside ? h('div', { class: 'flex shrink-0 items-center gap-2' }, aside) : null,
    ]),
    ...(typeof children === 'string' ? [children] : children),
  ])
}

/** An on-off switch, marked as an accessible switch. */
export function switchButton(on: boolean, onToggle: (on: boolean) => void, label: string): VNode {
  return h(
    'button',
    {
      'type': 'button',
      'role': 'switch',
      'aria-checked': on ? 'true' : 'false',
      'aria-label': label,
      'class': [
        'relative inline-flex h-5 w-9 shrink-0 items-center rounded-full border transition-colors',
        on ? 'border-(--color-accent) bg-(--color-accent)' : 'border-(--color-border) bg-(--color-bg-hover)',
      ],
      'onClick': () => onToggle(!on),
    },
    [h('span', { class: ['inline-block h-3.5 w-3.5 rounded-full bg-white transition-transform', on ? 'translate-x-4' : 'translate-x-0.5'] })],
  )
}

/** A labelled slider that delivers numbers. */
export function slider(
  label: string,
  value: number,
  range: { min: number; max: number; step: number },
  shown: string,
  onInput: (value: number) => void,
): VNode {
  return h('label', { class: 'flex flex-col gap-1.5' }, [
    h('div', { class: 'flex items-center justify-between text-xs' }, [
      h('span', { class: 'text-(--color-text-main)' }, label),
      h('span', { class: 'font-mono text-(--color-accent)' }, shown),
    ]),
    h('input', {
      'type': 'range',
      'class': 'w-full accent-(--color-accent)',
      'min': range.min,
      'max': range.max,
      'step': range.step,
      'value': value,
      'aria-label': label,
      'onInput': (event: Event) => onInput(Number((event.target as HTMLInputElement).value)),
    }),
  ])
}
