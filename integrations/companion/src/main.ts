// The module's entrypoint, as Companion loads it: the connection's class (default export) and
// its upgrade scripts. It owns one PanelLink, the Holds, the status poll and the names, and hands
// the buttons' work to them; actions.ts, feedbacks.ts, presets.ts and variables.ts say what
// Companion shows.
import { InstanceBase, InstanceStatus, type SomeCompanionConfigField } from '@companion-module/base'
import { actionDefinitions } from './actions.js'
import { configFields, socketHost, usableHost, type Config, type Secrets } from './config.js'
import { feedbackDefinitions } from './feedbacks.js'
import { Holds } from './Holds.js'
import { parseCameras, type NamedCamera } from './Names.js'
import { PanelLink, usableToken, type LogLevel } from './PanelLink.js'
import { presetDefinitions } from './presets.js'
import { kDisconnected, stateText, StatusPoller, type PanelStatus } from './Status.js'
import { UpgradeScripts } from './upgrades.js'
import { variableDefinitions, variableValues } from './variables.js'

export { UpgradeScripts }

export type Schema = {
	config: Config
	secrets: Secrets
	actions: Record<string, { options: Record<string, string | number | boolean | undefined> }>
	feedbacks: Record<string, { type: 'boolean'; options: Record<string, string | number | undefined> }>
	variables: Record<string, string | number | boolean | undefined>
}

// How often the panel is asked for its stored names while connected: they change rarely.
const kNamesEveryMs = 10000

/** What actions.ts and feedbacks.ts use of the module. */
export interface Module {
	readonly holds: Holds | null
	readonly status: PanelStatus
	readonly cameras: NamedCamera[]
	speed: number
	/** Sends one line; resolves with its `ok ...` answer, throws (for Companion) on anything else. */
	command(line: string): Promise<string>
	/** Asks the panel for its status now. */
	poll(): Promise<PanelStatus>
	/** Asks the panel for its names now (after a preset was named). */
	refreshNames(): Promise<void>
	log(level: LogLevel, message: string): void
}

export default class KelvarinInstance extends InstanceBase<Schema> implements Module {
	#link: PanelLink | null = null
	#holds: Holds | null = null
	#poller: StatusPoller | null = null
	#namesTimer: NodeJS.Timeout | null = null
	#cameras: NamedCamera[] = []
	#namesAnswer = ''
	speed = 32

	constructor(internal: unknown) {
		super(internal)
	}

	get holds(): Holds | null {
		return this.#holds
	}

	get status(): PanelStatus {
		return this.#poller?.last ?? kDisconnected
	}

	get cameras(): NamedCamera[] {
		return this.#cameras
	}

	async init(config: Config, _isFirstInit: boolean, secrets: Secrets): Promise<void> {
		this.setActionDefinitions(actionDefinitions(this))
		this.setFeedbackDefinitions(feedbackDefinitions(this))
		this.setVariableDefinitions(variableDefinitions())
		this.#showPresets()
		this.#start(config, secrets)
	}

	async configUpdated(config: Config, secrets: Secrets): Promise<void> {
		this.#end('the configuration changed')
		this.#start(config, secrets)
	}

	async destroy(): Promise<void> {
		this.#end('the module is closing')
	}

	getConfigFields(): SomeCompanionConfigField[] {
		return configFields()
	}

	async command(line: string): Promise<string> {
		if (!this.#link) throw new Error(`Not sent, the connection is not configured: ${line}`)
		const answer = await this.#link.send(line)
		if (answer !== 'ok' && !answer.startsWith('ok ')) throw new Error(`"${line}" answered: ${answer}`)
		return answer
	}

	async poll(): Promise<PanelStatus> {
		return this.#poller ? this.#poller.poll() : kDisconnected
	}

	async refreshNames(): Promise<void> {
		const link = this.#link
		if (!link?.ready) return
		let answer: string
		try {
			answer = await link.send('cameras', true)
		} catch {
			return // the link's 'down' says so
		}
		if (answer === this.#namesAnswer || !answer.startsWith('ok')) return
		this.#namesAnswer = answer
		this.#cameras = parseCameras(answer)
		this.#showPresets()
	}

	/** The speed the buttons without one of their own use, shown on the speed buttons. */
	setSpeed(speed: number): void {
		this.speed = speed
		this.#show(this.status)
	}

	#showPresets(): void {
		const [sections, presets] = presetDefinitions(this.label, this.#cameras)
		this.setPresetDefinitions(sections, presets)
	}

	#start(config: Config, secrets: Secrets | undefined): void {
		const token = (secrets?.token ?? '').trim()
		if (!usableHost(config.host) || !config.port || !usableToken(token)) {
			this.updateStatus(InstanceStatus.BadConfig, 'A host (an address or a host name), a port and a token are needed')
			this.#show(kDisconnected)
			return
		}
		const log = (level: LogLevel, message: string): void => this.log(level, message)
		const link = new PanelLink({ host: socketHost(config.host), port: Number(config.port), token, log })
		const holds = new Holds(link, {
			refreshMs: Number(config.refreshMs) || undefined,
			leaseMs: Number(config.leaseMs) || undefined,
			maxHoldMs: (Number(config.maxHoldSeconds) || 30) * 1000,
			log,
		})
		const poller = new StatusPoller(link, Number(config.pollMs) || 500)
		link.on('ready', () => {
			this.updateStatus(InstanceStatus.Ok)
			void poller.poll()
			void this.refreshNames()
		})
		link.on('authFailed', (answer: string) => this.updateStatus(InstanceStatus.AuthenticationFailure, answer))
		link.on('down', (reason: string) => {
			// The panel ends a closed connection's holds itself; nothing can be sent now.
			holds.endAll(`disconnected (${reason})`, false)
			poller.lost()
			if (link.state !== 'stopped') this.updateStatus(InstanceStatus.ConnectionFailure, reason)
		})
		poller.on('status', (status: PanelStatus) => this.#show(status))
		this.#link = link
		this.#holds = holds
		this.#poller = poller
		this.#namesAnswer = ''
		this.#namesTimer = setInterval(() => void this.refreshNames(), kNamesEveryMs)
		this.updateStatus(InstanceStatus.Connecting)
		this.#show(kDisconnected)
		link.start()
		poller.start()
	}

	#end(reason: string): void {
		this.#holds?.endAll(reason)
		this.#poller?.stop()
		this.#link?.stop()
		if (this.#namesTimer) clearInterval(this.#namesTimer)
		this.#namesTimer = null
		this.#link = this.#holds = this.#poller = null
	}

	#show(status: PanelStatus): void {
		this.setVariableValues(variableValues(status, this.speed, stateText(status)))
		this.checkAllFeedbacks()
	}
}
