// The moves a held button keeps alive. A press sends its move (or zoom/focus) at once and repeats
// it well inside the panel's lease; every way a hold can end sends its stop, so a camera never
// runs on after the button, the connection or the module is gone.
import type { Log } from './PanelLink.js'

/** The link as Holds uses it: PanelLink, or a stand-in. */
export interface Sender {
	readonly ready: boolean
	send(command: string): Promise<string>
}

/** The panel keeps one move and one zoom/focus hold, each with its own stop. */
export type HoldKind = 'move' | 'lens'

const kStop: Record<HoldKind, string> = { move: 'stop', lens: 'lens stop' }

export interface HoldOptions {
	/** How often a held command is repeated. */
	refreshMs?: number
	/** A hold longer than this is stopped: the guard for a surface unplugged mid-hold. */
	maxHoldMs?: number
	/** The panel's MoveLeaseMs, for the warning on a refresh too slow for it. */
	leaseMs?: number
	log?: Log
}

interface Hold {
	key: string
	kind: HoldKind
	command: string
	refresh: NodeJS.Timeout
	limit: NodeJS.Timeout
}

// Answers after which a hold must not be retried: the panel has taken the move away from us.
// No stop is sent for them: another source may own the move now, and a stop would end it.
const kTakenAway = new Set(['error overtaken', 'error capped'])

export class Holds {
	#options: Required<Omit<HoldOptions, 'log'>>
	readonly #log: Log
	readonly #link: Sender
	readonly #holds = new Map<HoldKind, Hold>()

	constructor(link: Sender, options: HoldOptions = {}) {
		this.#link = link
		this.#log = options.log ?? (() => undefined)
		this.#options = { refreshMs: 300, maxHoldMs: 30000, leaseMs: 1000 }
		this.configure(options)
	}

	/** New timings; every hold ends first, with its stop. */
	configure(options: HoldOptions): void {
		this.endAll('the configuration changed')
		const { log: _log, ...timings } = options
		this.#options = { ...this.#options, ...Object.fromEntries(Object.entries(timings).filter(([, v]) => v !== undefined)) }
		const { refreshMs, leaseMs } = this.#options
		if (refreshMs > leaseMs / 3) {
			this.#log(
				'warn',
				`The refresh interval ${refreshMs} ms is above a third of the panel's lease (${leaseMs} ms): a late refresh lets the move stop mid-hold`,
			)
		}
	}

	/** What is held now, by kind: the command and the button that holds it. */
	held(kind: HoldKind): { key: string; command: string } | undefined {
		const hold = this.#holds.get(kind)
		return hold ? { key: hold.key, command: hold.command } : undefined
	}

	/**
	 * Button `key` pressed: sends `command` now and repeats it until release(key). A press of
	 * another button of the same kind takes the hold over, as the panel's one hold does.
	 */
	press(key: string, kind: HoldKind, command: string): void {
		this.#drop(kind)
		if (!this.#link.ready) {
			// The link's own log line says what was not sent.
			this.#link.send(command).catch(() => undefined)
			return
		}
		const hold: Hold = {
			key,
			kind,
			command,
			refresh: setInterval(() => this.#send(hold), this.#options.refreshMs),
			limit: setTimeout(() => {
				this.#log(
					'warn',
					`"${command}" held longer than ${this.#options.maxHoldMs} ms: stopped; release the button and press it again`,
				)
				this.#end(hold, true)
			}, this.#options.maxHoldMs),
		}
		this.#holds.set(kind, hold)
		this.#send(hold)
	}

	/** Button `key` released: its hold, if it still has one, ends with its stop. */
	release(key: string): void {
		for (const hold of [...this.#holds.values()]) {
			if (hold.key === key) this.#end(hold, true)
		}
	}

	/**
	 * A stop button, or the release of a held one: ends the hold of that kind with its stop, and
	 * sends the stop even when nothing is held here (the move may be the mouse's or a script's).
	 */
	stop(kind: HoldKind): void {
		const hold = this.#holds.get(kind)
		if (hold) {
			this.#end(hold, true)
		} else {
			this.#link.send(kStop[kind]).catch(() => undefined)
		}
	}

	/**
	 * Every hold ends. With `sendStop` false (the connection is gone) nothing is sent: the panel
	 * stops a closed connection's move itself.
	 */
	endAll(reason: string, sendStop = true): void {
		for (const hold of [...this.#holds.values()]) {
			this.#log('info', `"${hold.command}" ended: ${reason}`)
			this.#end(hold, sendStop)
		}
	}

	#send(hold: Hold): void {
		this.#link.send(hold.command).then(
			(answer) => {
				if (this.#holds.get(hold.kind) !== hold || answer === 'ok') return
				if (kTakenAway.has(answer)) {
					this.#log('warn', `"${hold.command}" ended by the panel (${answer}); press again to move`)
					this.#end(hold, false)
				} else {
					this.#log('warn', `"${hold.command}" refused: ${answer}`)
					this.#end(hold, true)
				}
			},
			() => {
				// Not sent: the link is down, and its 'down' ends the holds.
			},
		)
	}

	#drop(kind: HoldKind): void {
		const hold = this.#holds.get(kind)
		if (!hold) return
		clearInterval(hold.refresh)
		clearTimeout(hold.limit)
		this.#holds.delete(kind)
	}

	#end(hold: Hold, sendStop: boolean): void {
		if (this.#holds.get(hold.kind) !== hold) return
		this.#drop(hold.kind)
		if (sendStop && this.#link.ready) {
			this.#link.send(kStop[hold.kind]).then(
				(answer) => {
					if (answer !== 'ok') this.#log('warn', `"${kStop[hold.kind]}" answered: ${answer}`)
				},
				() => undefined,
			)
		}
	}
}
